/*
 * Reads the kernel's credentials for a local-socket peer, resolves a group name and a user's full
 * group list through the reentrant account lookups, and decides whether a peer may manage the
 * service. MayManage does no lookups of its own: the caller gathers the peer's uid, the admin
 * group's id and the peer's groups first and passes them in.
 */
#include "common/control/ControlAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace zelto {

std::optional<PeerCredentials> ReadPeerCredentials(int socketFd)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return std::nullopt;
    return PeerCredentials{cred.uid, cred.gid, cred.pid};
}

std::optional<gid_t> GroupIdOf(const QString &name)
{
    if (name.isEmpty())
        return std::nullopt;
    // A group entry that does not fit this fixed buffer makes the lookup fail, and the group then
    // counts as absent.
    std::vector<char> buffer(16384);
    group entry{};
    group *found = nullptr;
    const QByteArray local = name.toLocal8Bit();
    if (::getgrnam_r(local.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr)
        return std::nullopt;
    return found->gr_gid;
}

std::vector<gid_t> GroupsOfUser(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = int(groups.size());
        // getgrouplist returns -1 when the array is too small. For example, a user in 70 groups
        // first gets 64 slots, so count comes back as 70 and the array grows to max(70, 128) =
        // 128. The second call then fits, and the array is trimmed to 70.
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return groups;
        }
        // Too small: count now says how many there are.
        groups.resize(std::max(size_t(count), groups.size() * 2));
    }
}

bool MayManage(uid_t peerUid, uid_t ownUid, std::optional<gid_t> adminGroup,
               const std::vector<gid_t> &peerGroups)
{
    // Root and the service's own user pass without any group check; when no admin group exists,
    // nobody else passes.
    if (peerUid == 0 || peerUid == ownUid)
        return true;
    return adminGroup &&
           std::find(peerGroups.begin(), peerGroups.end(), *adminGroup) != peerGroups.end();
}

} // namespace zelto
