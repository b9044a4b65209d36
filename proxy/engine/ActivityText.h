#pragma once
// The user's history line, and the recording of a request in the model.

#include "proxy/model/ProxyLists.h"

#include <QDateTime>
#include <QString>

#include <string>

namespace zelto::proxy {

// A locale time format without its time-zone tokens ("t", "tt", ...) and the
// blanks that separate them; quoted text is kept as it is.
QString StripTimeZone(const QString &format);

// Short date + "\" + long time (no time zone) + "\" + host + "\" + url, in the
// formats of QLocale().
std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now);

// Recording an admitted request: it is running from now on, and its user's
// history gets its line, stamped `now`, in the same step.
void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now);

} // namespace zelto::proxy
