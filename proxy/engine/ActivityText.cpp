#include "proxy/engine/ActivityText.h"

#include "common/core/LocaleDateTime.h"

namespace zelto::proxy {

std::string RequestNodeText(const RequestInfo &request)
{
    return request.RequestHost + " (" + request.Protocol + ") - " + request.RequestURL;
}

std::string HistoryLine(const std::string &host, const std::string &url, const QDateTime &now)
{
    return FormatShortDate(now.date()) + "\\" + FormatLongTime(now.time()) + "\\" + host + "\\" +
           url;
}

void RecordRequest(ProxyLists &lists, const RequestInfo &request, const QDateTime &now)
{
    if (request.User)
        lists.AppendHistory(request.User,
                            HistoryLine(request.RequestHost, request.RequestURL, now));
}

} // namespace zelto::proxy
