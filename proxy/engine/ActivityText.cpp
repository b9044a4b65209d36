#include "proxy/engine/ActivityText.h"

#include "common/core/LocaleDateTime.h"

namespace zelto::proxy {

std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now)
{
    return FormatShortDate(now.date()) + "\\" + FormatLongTime(now.time()) + "\\" + host + "\\" +
           url;
}

void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now)
{
    lists.StartRequest(request, request->User
                                    ? HistoryLine(request->RequestHost, request->RequestURL, now)
                                    : std::string());
}

} // namespace zelto::proxy
