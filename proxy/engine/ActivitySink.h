#pragma once
// What a session shows of itself. The engine calls these on the session's
// thread; an implementation runs the step on the GUI thread and returns when it
// has run (or at once when the window is gone).

#include "proxy/model/ProxyLists.h"

#include <string>

namespace zelto::proxy {

// The session fields the display steps read.
struct RequestInfo
{
    std::string ClientIP;
    std::string RequestHost; // control characters already replaced
    std::string Protocol;    // always "HTTP"
    std::string RequestURL;  // control characters already replaced
    UserPtr User;            // none when the users list was empty
};

class ActivitySink
{
public:
    virtual ~ActivitySink() = default;
    // Request node under the client node; for a user, the history line too.
    virtual void AddActivityNode(const RequestInfo &request) = 0;
    virtual void RemoveActivityNode(const RequestInfo &request) = 0;
    // Refreshes the user's "Current traffic" cell.
    virtual void ShowUserTraffic(const RequestInfo &request) = 0;
};

} // namespace zelto::proxy
