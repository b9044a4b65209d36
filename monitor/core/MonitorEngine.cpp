/*
 * Runs the monitor's socket side on the GUI thread: one epoll instance, woken through a
 * QSocketNotifier, watches listening sockets and the connections they accept. OnReady drains epoll
 * in bounded rounds and passes each event to Dispatch, which drops stale ones, accepts on
 * listeners, closes accepted connections whose peer hung up and hands one EngineEvent at a time to
 * the sink. Each watched descriptor carries a generation in its epoll token, recorded in watched_
 * beside the listeners_ and accepted_ maps. At the descriptor limit, a spare descriptor on
 * /dev/null is given up to take one more connection, and listeners pause until a timer re-arms
 * them.
 */
#include "monitor/core/MonitorEngine.h"

#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zelto::monitor {
namespace {

// At most 64 × 16 = 1024 events are handled per notifier wake before control returns to the event
// loop.
constexpr int MaxEventsPerWake = 64;
constexpr int MaxRoundsPerWake = 16;
// Milliseconds a paused listener rests before ResumeListeners re-arms every paused listener at
// once.
constexpr int ResumeDelayMs = 200;

// What accept filled in; nothing for a peer of another
// family or an address accept had to cut short.
std::optional<PeerAddress> PeerOf(const sockaddr_storage &addr, socklen_t len)
{
    // A length above the storage means accept cut the address short, so nothing is read from it.
    if (len > socklen_t(sizeof addr))
        return std::nullopt;
    const auto *any = reinterpret_cast<const sockaddr *>(&addr);
    const std::optional<IpAddress> address = IpAddressOf(any);
    if (!address)
        return std::nullopt;
    // sin6_port for AF_INET6, sin_port otherwise; both are in network order, hence ntohs.
    const uint16_t port = addr.ss_family == AF_INET6
                              ? reinterpret_cast<const sockaddr_in6 *>(&addr)->sin6_port
                              : reinterpret_cast<const sockaddr_in *>(&addr)->sin_port;
    return PeerAddress{*address, ntohs(port)};
}

// One accept that also takes the peer's address, so a connection reset at
// once still says where it came from.
UniqueFd AcceptWithPeer(int listeningSocket, int flags, std::optional<PeerAddress> &peer)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    UniqueFd conn(::accept4(listeningSocket, reinterpret_cast<sockaddr *>(&addr), &len, flags));
    // Reset on failure, so a peer from an earlier call is never reported.
    peer = conn.valid() ? PeerOf(addr, len) : std::nullopt;
    return conn;
}

// getsockopt also clears SO_ERROR; 0 when there is none or getsockopt itself fails, since error
// starts at 0.
int SocketError(int fd)
{
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    return error;
}

// Held only to be closed when accept hits the descriptor limit, freeing one slot for one more
// accept; invalid if the open fails.
UniqueFd OpenSpare()
{
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

NameLookup &nameLookup()
{
    // Empty until a test sets it; ListenAddressFor then uses resolveName.
    static NameLookup lookup;
    return lookup;
}

// The system's resolver: the first IPv4 address, else the first IPv6 one,
// so a name that listened on IPv4 before still does.
std::optional<IpAddress> resolveName(const std::string &name)
{
    const std::vector<IpAddress> addresses = ResolveAddresses(name);
    for (const IpAddress &address : addresses)
        if (address.Family == IpFamily::V4)
            return address;
    if (addresses.empty())
        return std::nullopt;
    return addresses.front();
}

// "fe80::1%eth0": the IPv6 address and its interface, by name or number.
// Nothing when the text has no "%" or the part before it is no IPv6 address.
struct ZonedAddress
{
    IpAddress Address;
    std::string Zone;
};
std::optional<ZonedAddress> splitZone(const std::string &text)
{
    // The first "%" splits; "fe80::1%" with nothing after it is refused, so Zone is never empty.
    const auto percent = text.find('%');
    if (percent == std::string::npos || percent + 1 == text.size())
        return std::nullopt;
    const auto address = ParseIpAddress(std::string_view(text).substr(0, percent));
    if (!address || address->Family != IpFamily::V6)
        return std::nullopt;
    return ZonedAddress{*address, text.substr(percent + 1)};
}

uint32_t interfaceIndex(const std::string &zone)
{
    // Up to nine digits are read as the index (999999999 fits uint32_t, so stoul cannot overflow
    // it); other text goes to if_nametoindex, which gives 0 for an unknown name.
    if (std::all_of(zone.begin(), zone.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        zone.size() <= 9)
        return uint32_t(std::stoul(zone));
    return ::if_nametoindex(zone.c_str());
}

} // namespace

void SetNameLookupForTesting(NameLookup lookup)
{
    // An empty NameLookup brings back the system resolver, since ListenAddressFor tests the lookup
    // for emptiness.
    nameLookup() = std::move(lookup);
}

// The order decides what a text means: the any-address text, a plain IP address with scope 0,
// address%zone, dotted IPv4 with leading zeros, and only then a name.
std::optional<ListenEndpoint> ListenAddressFor(const std::string &localAddress)
{
    if (localAddress == AnyAddress)
        return ListenEndpoint{};
    if (auto address = ParseIpAddress(localAddress))
        return ListenEndpoint{*address, 0};
    if (auto zoned = splitZone(localAddress)) {
        const uint32_t scope = interfaceIndex(zoned->Zone);
        // 0 comes from an unknown interface and also from a typed "0"; both refuse the address.
        if (scope == 0)
            return std::nullopt;
        return ListenEndpoint{zoned->Address, scope};
    }
    if (auto dotted = ParseDottedIPv4(localAddress)) {
        IpAddress address;
        // s_addr is already in network order, so its four bytes are copied as they lie into the
        // front of Bytes.
        std::memcpy(address.Bytes.data(), &dotted->s_addr, 4);
        return ListenEndpoint{address, 0};
    }
    // Checked only after the parsers, so an empty text never reaches the resolver or the test
    // lookup.
    if (localAddress.empty())
        return std::nullopt;
    const auto found = nameLookup() ? nameLookup()(localAddress) : resolveName(localAddress);
    if (!found)
        return std::nullopt;
    return ListenEndpoint{*found, 0};
}

std::optional<std::string> TypedListenAddress(const std::string &text)
{
    // Only these two parsers decide, so a text only ParseDottedIPv4 or a name lookup would take is
    // refused here though ListenAddressFor accepts it.
    if (!ParseIpAddress(text) && !splitZone(text))
        return std::nullopt;
    return RowAddressText(text);
}

std::string RowAddressText(const std::string &text)
{
    if (auto address = ParseIpAddress(text))
        return IpAddressText(*address);
    if (auto zoned = splitZone(text)) {
        // fe80::/10: the interface tells which link; elsewhere it means nothing.
        const bool linkLocal =
            zoned->Address.Bytes[0] == 0xfe && (zoned->Address.Bytes[1] & 0xc0) == 0x80;
        return IpAddressText(zoned->Address) + (linkLocal ? "%" + zoned->Zone : std::string());
    }
    if (auto dotted = ParseDottedIPv4(text)) {
        IpAddress address;
        std::memcpy(address.Bytes.data(), &dotted->s_addr, 4);
        return IpAddressText(address);
    }
    return text;
}

std::string InvalidListenAddressMessage(const std::string &text)
{
    return "'" + text +
           "' is not an IP address. Type an IPv4 address such as 192.168.1.20 or an IPv6 "
           "address such as 2001:db8::20, or choose one from the list.";
}

std::optional<std::string> ListenProblem(const std::string &localAddress, int32_t localPort)
{
    // Built first so every message ends with the port as the row holds it: 70000 gives "Not a port
    // from 1 to 65535 (port 70000)".
    const std::string port = " (port " + std::to_string(localPort) + ")";
    if (localPort < 1 || localPort > 65535)
        return "Not a port from 1 to 65535" + port;
    if (localAddress.empty())
        return "No address" + port;
    if (!ListenAddressFor(localAddress))
        return "Unknown address " + localAddress + port;
    return std::nullopt;
}

uint64_t RaiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // If raising fails, the unchanged soft limit is returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return uint64_t(limit.rlim_cur);
}

// Members initialize in declaration order, so setUpError_ reads errno right after epoll_create1,
// before OpenSpare can change it.
MonitorEngine::MonitorEngine(QObject *parent)
    : QObject(parent), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      setUpError_(epoll_.valid() ? 0 : errno), spare_(OpenSpare())
{
    resumeTimer_ = new QTimer(this);
    // Single-shot: one start covers every listener paused before it fires.
    resumeTimer_->setSingleShot(true);
    resumeTimer_->setInterval(ResumeDelayMs);
    connect(resumeTimer_, &QTimer::timeout, this, &MonitorEngine::ResumeListeners);
    if (!epoll_.valid())
        return;
    // The epoll descriptor turns readable while any watched socket has an event, which is what
    // wakes OnReady.
    notifier_ = new QSocketNotifier(epoll_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &MonitorEngine::OnReady);
}

MonitorEngine::~MonitorEngine()
{
    // Rows normally close their listeners first; whatever is left goes here.
    for (auto &[fd, paused] : listeners_)
        ::close(fd);
    // Accepted connections, the spare and epoll itself close as their UniqueFd members are
    // destroyed.
    listeners_.clear();
}

bool MonitorEngine::Watch(int fd, uint32_t events)
{
    // The token packs the generation above the descriptor: generation 3 for fd 7 gives
    // 0x0000000300000007. A failed add still uses up a generation and leaves watched_ unchanged.
    const uint32_t generation = nextGeneration_++;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = uint64_t(generation) << 32 | uint32_t(fd);
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    // Only listeners are watched for EPOLLIN; Dispatch tells the kinds apart by this flag.
    watched_[fd] = Entry{generation, (events & EPOLLIN) != 0};
    return true;
}

ListeningSocket MonitorEngine::Listen(const std::string &localAddress, int32_t localPort,
                                      int *error)
{
    const auto failed = [error](int number) {
        if (error != nullptr)
            *error = number;
        return ListeningSocket();
    };
    if (!IsReady())
        return failed(ENOSYS);
    if (localPort < 1 || localPort > 65535)
        return failed(EINVAL);
    const auto address = ListenAddressFor(localAddress);
    if (!address)
        return failed(EADDRNOTAVAIL);
    TcpListenerOpen opened =
        OpenTcpListener(*address, uint16_t(localPort), ListenBacklog, /*nonBlocking=*/true);
    if (!opened.Socket.valid())
        return failed(opened.Error);
    UniqueFd &fd = opened.Socket;
    // If Watch fails, opened still owns the socket and closes it on return, so nothing is left
    // open.
    if (!Watch(fd.get(), EPOLLIN))
        return failed(errno);
    listeners_[fd.get()] = false;
    // Registered as not paused; release hands the descriptor to the ListeningSocket.
    return ListeningSocket(this, fd.release());
}

void MonitorEngine::CloseListener(int fd)
{
    // An unknown descriptor does nothing, so a second close has no effect.
    if (listeners_.erase(fd) == 0)
        return;
    // Dropped from watched_ first so an event already fetched for it is ignored, and removed from
    // epoll before close.
    watched_.erase(fd);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
}

std::optional<PeerAddress> MonitorEngine::Accept(int listeningSocket, int &held)
{
    // Set first so every early return reports no held connection.
    held = -1;
    if (listeners_.count(listeningSocket) == 0)
        return std::nullopt;
    std::optional<PeerAddress> peer;
    UniqueFd conn = AcceptWithPeer(listeningSocket, SOCK_NONBLOCK | SOCK_CLOEXEC, peer);
    if (conn.valid()) {
        // Held, it would take a descriptor the window may need: recorded, then
        // closed as its descriptor goes out of scope.
        if (!KeepOutOfReserve(conn))
            return peer;
        // Only the peer's close is of interest: data it sends wakes nobody.
        const int fd = conn.get();
        // Edge-triggered with only EPOLLRDHUP, so it reports once when the peer shuts down (epoll
        // always reports hang-ups and errors). If Watch fails, conn closes on return with held
        // still -1.
        if (Watch(fd, EPOLLRDHUP | EPOLLET)) {
            accepted_.emplace(fd, std::move(conn));
            held = fd;
        }
        return peer;
    }
    const int error = errno;
    // The spare is closed to free one slot, one connection is accepted into it without
    // SOCK_NONBLOCK since it is closed at once, and the spare is reopened.
    if (error == EMFILE || error == ENFILE) {
        if (spare_.valid()) {
            spare_.reset();
            UniqueFd last = AcceptWithPeer(listeningSocket, SOCK_CLOEXEC, peer);
            // Closed before reopening the spare, so the freed slot is there for it.
            last.reset();
            spare_ = OpenSpare();
            // A recorded peer leaves the listener armed; otherwise it pauses until the timer
            // fires.
            if (peer)
                return peer;
        }
        PauseListener(listeningSocket);
        return std::nullopt;
    }
    // Nothing pending, interrupted, or a connection gone before it was taken: the listener stays
    // armed.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
        error == EPROTO)
        return std::nullopt;
    // Out of memory or buffers: wait a little instead of retrying at once.
    PauseListener(listeningSocket);
    return std::nullopt;
}

void MonitorEngine::CloseAccepted(int socket)
{
    auto it = accepted_.find(socket);
    if (it == accepted_.end())
        return;
    watched_.erase(socket);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, socket, nullptr);
    // Erasing destroys the UniqueFd, which closes the connection after it left epoll.
    accepted_.erase(it);
}

void MonitorEngine::PauseListener(int fd)
{
    auto it = listeners_.find(fd);
    // Already paused or not a listener: nothing changes and the timer is not restarted.
    if (it == listeners_.end() || it->second)
        return;
    epoll_event ev{};
    // Zero events keeps the descriptor registered but silent, with its old token, so its
    // generation still matches once resumed.
    ev.events = 0;
    ev.data.u64 = uint64_t(watched_[fd].Generation) << 32 | uint32_t(fd);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &ev);
    it->second = true;
    if (!resumeTimer_->isActive())
        resumeTimer_->start();
}

void MonitorEngine::ResumeListeners()
{
    // A spare lost in Accept is reopened before accepting starts again.
    if (!spare_.valid())
        spare_ = OpenSpare();
    for (auto &[fd, paused] : listeners_) {
        if (!paused)
            continue;
        epoll_event ev{};
        // Level-triggered again, so connections still queued report at once.
        ev.events = EPOLLIN;
        ev.data.u64 = uint64_t(watched_[fd].Generation) << 32 | uint32_t(fd);
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &ev);
        paused = false;
    }
}

void MonitorEngine::OnReady()
{
    // Off while dispatching, so a nested event loop never re-enters here.
    notifier_->setEnabled(false);
    // A listener with several pending connections is reported once per
    // wait; a few rounds per wake keep up with bursts without starving the
    // rest of the event loop.
    epoll_event events[MaxEventsPerWake];
    for (int round = 0; round < MaxRoundsPerWake; ++round) {
        // Timeout 0: only what is ready now, since the notifier already did the waiting.
        const int count = ::epoll_wait(epoll_.get(), events, MaxEventsPerWake, 0);
        if (count <= 0)
            break;
        for (int i = 0; i < count; ++i)
            Dispatch(events[i].data.u64, events[i].events);
    }
    // Events left after the last round keep the epoll descriptor readable, so the notifier fires
    // again.
    notifier_->setEnabled(true);
}

void MonitorEngine::Dispatch(uint64_t token, uint32_t flags)
{
    const int fd = int(uint32_t(token));
    const uint32_t generation = uint32_t(token >> 32);
    auto it = watched_.find(fd);
    // Skips events for descriptors closed earlier in the same batch, and for a number reused by a
    // newer Watch, whose generation differs.
    if (it == watched_.end() || it->second.Generation != generation)
        return;
    ++dispatched_;
    EngineEvent event;
    event.Socket = fd;
    // Any event on an accepted connection ends it; the descriptor is already closed when the sink
    // sees Closed.
    if (!it->second.Listener) {
        CloseAccepted(fd);
        event.Kind = SocketEvent::Closed;
    } else if (const int error = (flags & EPOLLERR) ? SocketError(fd) : 0; error != 0) {
        // A listener in error would be reported again at once.
        PauseListener(fd);
        event.Kind = SocketEvent::Failed;
        event.Error = error;
    } else if (auto peer = Accept(fd, event.Connection)) {
        event.Kind = SocketEvent::Accepted;
        event.Peer = std::move(*peer);
    } else {
        // Nothing was accepted, so no event reaches the sink.
        return;
    }
    if (sink_)
        sink_(event);
}

} // namespace zelto::monitor
