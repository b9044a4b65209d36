#pragma once
// The texts a session leaves on display: its request node and the user's
// history line.

#include "proxy/engine/ActivitySink.h"

#include <QDateTime>
#include <QString>

#include <string>

namespace zelto::proxy {

// RequestHost + " (" + Protocol + ") - " + RequestURL.
std::string RequestNodeText(const RequestInfo &request);

// A locale time format without its time-zone tokens ("t", "tt", ...) and the
// blanks that separate them; quoted text is kept as it is.
QString StripTimeZone(const QString &format);

// Short date + "\" + long time (no time zone) + "\" + host + "\" + url, in the
// formats of QLocale().
std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now);

// Appends the line to the user's history under the lists' lock; no user, no
// line.
void AppendHistory(ProxyLists &lists, const UserPtr &user, std::string line);

} // namespace zelto::proxy
