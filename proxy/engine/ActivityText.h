#pragma once
// The texts a session leaves on display and in the user's history, and the
// recording of a request in the model.

#include "proxy/engine/ActivitySink.h"

#include <QDateTime>

#include <string>

namespace zelto::proxy {

// RequestHost + " (" + Protocol + ") - " + RequestURL.
std::string RequestNodeText(const RequestInfo &request);

// Short date + "\" + long time + "\" + host + "\" + url, in the date and time
// formats of both programs (common/core/LocaleDateTime.h).
std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now);

// What recording an admitted request does to the model: the user's history
// gets its line, stamped `now`. The display sink runs it in the same step as
// it adds the request's node, so the line and the node appear together.
void RecordRequest(ProxyLists &lists, const RequestInfo &request, const QDateTime &now);

} // namespace zelto::proxy
