#pragma once
// The texts a session leaves on display and in the user's history, and the
// recording of a request in the model.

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

// What recording an admitted request does to the model: the user's history
// gets its line, stamped `now`. The display sink runs it in the same step as
// it adds the request's node, so the line and the node appear together.
void RecordRequest(ProxyLists &lists, const RequestInfo &request, const QDateTime &now);

} // namespace zelto::proxy
