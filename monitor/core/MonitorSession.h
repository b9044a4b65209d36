#pragma once
// What the port monitor remembers between runs, beside its options: the
// project open when it closed, the recent projects, whether it was
// monitoring, and the recovery copy of a project it was stopped with
// unsaved. Kept in the program's settings (group "Option").

#include <cstddef>
#include <string>
#include <vector>

namespace zelto::monitor {

inline constexpr std::size_t MaxRecentProjects = 8;

struct MonitorSession
{
    // Reopen LastProject at start (File > "Reopen last project at start").
    bool ReopenLast = true;
    // The project file open when the program closed; empty for none.
    std::string LastProject;
    // Monitoring was on when the program closed.
    bool Monitoring = false;
    // Most recent first, each once, at most MaxRecentProjects.
    std::vector<std::string> Recent;
};

MonitorSession LoadMonitorSession();
// False when the settings could not be written.
bool SaveMonitorSession(const MonitorSession &session);

// `path` first in `recent`, once, the list cut to MaxRecentProjects.
void AddRecentProject(std::vector<std::string> &recent, const std::string &path);

// The recovery copy: a project written to the program's data folder when
// the system stopped the program with unsaved changes, never over the
// user's own file.
std::string RecoveryCopyPath();
// The project file the copy belongs to (empty for a project never saved),
// kept in the settings beside it.
std::string RecoveryCopyOrigin();
bool SetRecoveryCopyOrigin(const std::string &projectFile);
// Removes the copy and forgets its origin.
void DropRecoveryCopy();

} // namespace zelto::monitor
