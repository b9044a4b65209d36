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
    // aside, that failure (and the file is left as it is). Days and history
    // lines past keeping are dropped from the lists first.
    FileResult Save(ProxyLists &lists);

    // URL history lines older than this many days are dropped at each save;
    // 0 keeps them all.
    void SetKeepHistoryDays(int days) { keepHistoryDays_ = days; }

private:
    SettingsFiles files_;
    bool keepAside_ = false;
    int keepHistoryDays_ = 0;
};

} // namespace zelto::proxy
