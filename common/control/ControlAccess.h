#pragma once
// Who may manage a service over its control socket: root, the service's own
// user, and the members of its admin group. The socket's mode already keeps
// others out; this check holds even when the file's mode or group is wrong.

#include <QString>

#include <sys/types.h>

#include <optional>
#include <vector>

namespace zelto {

// The process at the other end of a local socket, as the kernel saw it when
// the peer connected.
struct PeerCredentials
{
    uid_t Uid = 0;
    gid_t Gid = 0;
    pid_t Pid = 0;
};

std::optional<PeerCredentials> ReadPeerCredentials(int socketFd);

// The id of the named group, or nothing when the system has no such group.
std::optional<gid_t> GroupIdOf(const QString &name);

// Every group of the user's account (its primary group and the groups that
// list it); none when the uid has no account.
std::vector<gid_t> GroupsOfUser(uid_t uid);

bool MayManage(uid_t peerUid, uid_t ownUid, std::optional<gid_t> adminGroup,
               const std::vector<gid_t> &peerGroups);

} // namespace zelto
