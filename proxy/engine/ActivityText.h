#pragma once
// The recording of an admitted request in the model.

#include "proxy/model/ProxyLists.h"

#include <QDateTime>

namespace zelto::proxy {

// Recording an admitted request: it is running from now on, and its user's
// history gets its line, stamped `now` on the local clock, in the same step.
void RecordRequest(ProxyLists &lists, const RequestPtr &request, const QDateTime &now);

} // namespace zelto::proxy
