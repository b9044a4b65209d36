/*
 * Stamps an admitted request with the local clock's seconds and starts it in the lists.
 */
#include "proxy/engine/ActivityText.h"

namespace zelto::proxy {

void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now)
{
    const QDateTime local = now.toLocalTime();
    lists.StartRequest(request, LocalSecondsAt(local.date(), local.time()));
}

} // namespace zelto::proxy
