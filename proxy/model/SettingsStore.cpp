#include "proxy/model/SettingsStore.h"

#include "proxy/model/SettingsFile.h"

namespace zelto::proxy {

FileResult SettingsStore::Load(ProxyLists &lists)
{
    const FileResult result = LoadSettings(lists, files_.Load);
    // Only a save that replaces the file read needs the whole file kept.
    keepAside_ = (result.Partial || result.Unusable) && files_.Load == files_.Save;
    return result;
}

FileResult SettingsStore::Save(ProxyLists &lists)
{
    lists.DropOldUsage(keepHistoryDays_);
    if (keepAside_) {
        FileResult kept = KeepOriginalAside(files_.Save);
        if (!kept.Ok)
            return kept;
        keepAside_ = false;
    }
    return SaveSettings(lists, files_.Save);
}

} // namespace zelto::proxy
