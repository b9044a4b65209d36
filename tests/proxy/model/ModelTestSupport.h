#pragma once
// Records made the way the tests of the model and the admission rules need
// them.

#include "proxy/model/ProxyLists.h"

#include <memory>
#include <string>

namespace modeltest {

inline zelto::proxy::UserPtr MakeUser(std::string ip, int64_t max, int64_t cur, bool enabled,
                                      int32_t type = zelto::proxy::UploadDownload)
{
    auto user = std::make_shared<zelto::proxy::ProxyUser>();
    user->Name = "user " + ip;
    user->IP = std::move(ip);
    user->MaxTraffic = max;
    user->CurrentTraffic = cur;
    user->Enabled = enabled;
    user->TrafficType = type;
    return user;
}

} // namespace modeltest
