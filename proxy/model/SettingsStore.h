#pragma once

#include "common/core/FileResult.h"
#include "proxy/model/ProxyLists.h"
#include "proxy/model/SettingsPlace.h"

#include <utility>

namespace zelto::proxy {

// The settings file over one run of the program: read once at start-up from
// files.Load, saved to files.Save again and again. A file not read whole is
// kept aside before the first save that would replace it.
class SettingsStore
{
public:
    explicit SettingsStore(SettingsFiles files = {}) : files_(std::move(files)) {}

    const SettingsFiles &Files() const { return files_; }

    FileResult Load(ProxyLists &lists);
    // The result to show: the save's, or, when the file could not be kept
    // aside, that failure (and the file is left as it is).
    FileResult Save(const ProxyLists &lists);

private:
    SettingsFiles files_;
    bool keepAside_ = false;
};

} // namespace zelto::proxy
