// Who may manage a service, and where its control socket is.

#include "common/control/ControlAccess.h"
#include "common/control/ControlSocketPath.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace zelto;

namespace {

// One row of the MayManage table: the peer's uid, the configured admin group (none when unset),
// the groups the peer belongs to, and the expected verdict.
struct AccessCase
{
    const char *Name;
    uid_t Peer;
    std::optional<gid_t> AdminGroup;
    std::vector<gid_t> PeerGroups;
    bool Admitted;
};

class AccessRule : public ::testing::TestWithParam<AccessCase>
{
};

// The cases pass the peer's groups themselves rather than looking them up, so these ids need no
// accounts on the machine.
constexpr uid_t ServiceUid = 990;
constexpr gid_t AdminGid = 977;

TEST_P(AccessRule, AdmitsRootTheServiceAndTheAdminGroup)
{
    const AccessCase &c = GetParam();
    EXPECT_EQ(MayManage(c.Peer, ServiceUid, c.AdminGroup, c.PeerGroups), c.Admitted);
}

// Root is admitted even with no admin group. Holding AdminGid's number does not help once the
// admin group is unset. A peer whose only group is the admin group is still admitted. Name must be
// unique, because it becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessRule,
    ::testing::Values(AccessCase{"Root", 0, AdminGid, {0}, true},
                      AccessCase{"RootWithoutAdminGroup", 0, std::nullopt, {}, true},
                      AccessCase{"ServiceOwnUser", ServiceUid, AdminGid, {ServiceUid}, true},
                      AccessCase{"MemberOfAdminGroup", 1000, AdminGid, {1000, 27, AdminGid}, true},
                      AccessCase{"PrimaryGroupIsAdmin", 1001, AdminGid, {AdminGid}, true},
                      AccessCase{"NotAMember", 1000, AdminGid, {1000, 27, 100}, false},
                      AccessCase{"NoSuchAdminGroup", 1000, std::nullopt, {1000, AdminGid}, false},
                      AccessCase{"NobodyWithoutGroups", 65534, AdminGid, {}, false}),
    [](const auto &info) { return std::string(info.param.Name); });

// These checks read the real account database, so they lean on the usual root (0) and nobody
// (65534) accounts being present.
TEST(AccessLookups, ReadTheSystemsAccountsAndTheKernelsCredentials)
{
    // root's account lists its own group; nobody is not in root's group.
    const auto rootGroups = GroupsOfUser(0);
    EXPECT_NE(std::find(rootGroups.begin(), rootGroups.end(), gid_t(0)), rootGroups.end());
    const auto nobodyGroups = GroupsOfUser(65534);
    EXPECT_EQ(std::find(nobodyGroups.begin(), nobodyGroups.end(), gid_t(0)), nobodyGroups.end());
    // A uid with no account gives an empty list rather than failing.
    EXPECT_TRUE(GroupsOfUser(4000000000u).empty()) << "a uid without an account";

    EXPECT_EQ(GroupIdOf(QStringLiteral("root")), std::optional<gid_t>(0));
    EXPECT_EQ(GroupIdOf(QStringLiteral("zelto-no-such-group")), std::nullopt);
    // An empty name gives no group id.
    EXPECT_EQ(GroupIdOf(QString()), std::nullopt);

    int pair[2];
    // Both ends of a socketpair belong to this process, so the peer credentials must match its own
    // euid, egid and pid.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const auto peer = ReadPeerCredentials(pair[0]);
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->Uid, ::geteuid());
    EXPECT_EQ(peer->Gid, ::getegid());
    EXPECT_EQ(peer->Pid, ::getpid());
    ::close(pair[0]);
    ::close(pair[1]);
    // An invalid descriptor gives no credentials rather than zeros.
    EXPECT_FALSE(ReadPeerCredentials(-1));
}

struct PathCase
{
    const char *Name;
    ControlledService Service;
    const char *Variable;
    std::optional<QString> Value; // nothing: unset
    QString Expected;
};

class SocketPathRule : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(SocketPathRule, EnvironmentFirstThenRun)
{
    const PathCase &c = GetParam();
    // qgetenv alone cannot tell an unset variable from an empty one, so wasSet is kept too, and
    // restoring puts back exactly what was there before. Without the restore, one case would leak
    // its value into the next cases and into other tests.
    const QByteArray saved = qgetenv(c.Variable);
    const bool wasSet = qEnvironmentVariableIsSet(c.Variable);
    if (c.Value)
        qputenv(c.Variable, c.Value->toLocal8Bit());
    else
        qunsetenv(c.Variable);
    EXPECT_EQ(ControlSocketPath(c.Service), c.Expected);
    if (wasSet)
        qputenv(c.Variable, saved);
    else
        qunsetenv(c.Variable);
}

// An empty value falls back to the default just like an unset one. Each service reads only its own
// variable, so setting the monitor's variable leaves the proxy's path alone.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketPathRule,
    ::testing::Values(PathCase{"ProxyDefault", ControlledService::Proxy, "ZELTO_PROXY_CONTROL",
                               std::nullopt, "/run/zelto-proxy/control"},
                      PathCase{"ProxyEmptyIsUnset", ControlledService::Proxy, "ZELTO_PROXY_CONTROL",
                               "", "/run/zelto-proxy/control"},
                      PathCase{"ProxyFromEnvironment", ControlledService::Proxy,
                               "ZELTO_PROXY_CONTROL", "/tmp/x/control", "/tmp/x/control"},
                      PathCase{"ProxyIgnoresMonitorVariable", ControlledService::Proxy,
                               "ZELTO_IDS_CONTROL", "/tmp/ids", "/run/zelto-proxy/control"},
                      PathCase{"MonitorDefault", ControlledService::Monitor, "ZELTO_IDS_CONTROL",
                               std::nullopt, "/run/zelto-ids/control"},
                      PathCase{"MonitorFromEnvironment", ControlledService::Monitor,
                               "ZELTO_IDS_CONTROL", "/tmp/ids", "/tmp/ids"}),
    [](const auto &info) { return std::string(info.param.Name); });

} // namespace
