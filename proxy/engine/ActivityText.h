#pragma once
// The user's history line, and the recording of a request in the model.

#include "proxy/model/ProxyLists.h"

#include <QDateTime>

#include <string>

namespace zelto::proxy {

// Short date + "\" + long time + "\" + host + "\" + url, in the date and time
// formats of both programs (common/core/LocaleDateTime.h).
std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now);

// Recording an admitted request: it is running from now on, and its user's
// history gets its line, stamped `now`, in the same step.
void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now);

} // namespace zelto::proxy
