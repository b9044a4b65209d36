#pragma once
// The monitoring engine: listening sockets and accepted connections watched
// by one epoll instance on the GUI thread. It accepts every connection that
// comes in, holds it until its peer closes it, and hands what happened to the
// event sink one event at a time, in the order epoll reports them; the nested
// loops of modal dialogs deliver them as well.

#include "common/core/IpAddress.h"
#include "common/core/Sockets.h"
#include "common/core/TcpListener.h"
#include "monitor/core/ListeningSocket.h"

#include <QObject>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace zelto::monitor {

// The system's longest accept queue: with a short one, a burst of attempts
// overflows it and the kernel drops them before they can be recorded.
inline constexpr int ListenBacklog = SOMAXCONN;

// The address text that stands for every local address.
inline constexpr const char *AnyAddress = "Any address";

// Where a row listens. Every address of both families for exactly "Any
// address"; an IPv4 or IPv6 address in any valid spelling; a link-local IPv6
// address with its interface ("fe80::1%eth0", or the interface's number);
// dotted IPv4 with leading zeros as decimal, as older projects may hold it;
// any other text looked up by name (IPv4 first, then IPv6). Nothing for an
// empty text, an unknown interface or a name that does not resolve: such a
// row must not listen everywhere instead.
std::optional<ListenEndpoint> ListenAddressFor(const std::string &localAddress);

// An address typed for a row, as the port dialog takes it: an IP address of
// either family (with an interface after "%" for a link-local IPv6 one), in
// its canonical form (RowAddressText). Names are not typed; nothing for
// anything else. The interface is not checked here: a missing one is the
// row's listen problem.
std::optional<std::string> TypedListenAddress(const std::string &text);
// A row's address as it is shown, logged and stored, whatever spelling a
// project file holds: an address in its canonical form ("::1" for
// "0:0:0:0:0:0:0:1", "127.0.0.1" for "::ffff:127.0.0.1" and for an older
// project's "127.000.000.001"), an interface kept only where it is needed,
// on a link-local address ("fe80::1%eth0"; "::1%lo" is "::1"). "Any
// address", names and anything else as they stand.
std::string RowAddressText(const std::string &text);
// Why a typed address was refused: "'<text>' is not an IP address. ..."
std::string InvalidListenAddressMessage(const std::string &text);

// Test seam: the name lookup ListenAddressFor uses for texts that are no
// address (the system's resolver while none is set), so tests ask no name
// server.
using NameLookup = std::function<std::optional<IpAddress>(const std::string &name)>;
void SetNameLookupForTesting(NameLookup lookup);

// Why a row cannot listen before any socket is made: no address, an address
// that does not resolve, or a port outside 1..65535. Nothing when it may try.
// The text ends with the port as the row holds it, as socket errors do.
std::optional<std::string> ListenProblem(const std::string &localAddress, int32_t localPort);

// Raises the soft limit on open descriptors to the hard limit, so a flood of
// held connections runs out as late as possible. Returns the new soft limit.
uint64_t RaiseDescriptorLimit();

struct PeerAddress
{
    IpAddress Address; // a v4-mapped address is the IPv4 one
    uint16_t Port = 0; // host byte order
};

enum class SocketEvent
{
    Accepted, // a listening socket took a connection; Peer says from where
    Closed,   // the peer of an accepted connection closed it, and so did the engine
    Failed,   // a listening socket reported an error; it rests for a moment
};

struct EngineEvent
{
    SocketEvent Kind = SocketEvent::Accepted;
    int Socket = -1;  // the listening socket; for Closed, the accepted connection
    PeerAddress Peer; // Accepted only
    // Accepted only: the connection the engine now holds, for CloseConnection;
    // -1 when it was closed at once already.
    int Connection = -1;
    int Error = 0; // Failed only: the system's error number
};

class MonitorEngine : public QObject
{
    Q_OBJECT

public:
    using EventSink = std::function<void(const EngineEvent &event)>;

    explicit MonitorEngine(QObject *parent = nullptr);
    ~MonitorEngine() override;

    // False when the event machinery could not be set up; SetUpError() then
    // holds the system's error number.
    bool IsReady() const { return epoll_.valid(); }
    int SetUpError() const { return setUpError_; }

    void SetEventSink(EventSink sink) { sink_ = std::move(sink); }

    // A non-blocking socket bound to the address and the port, listening
    // with the ListenBacklog queue and watched for accept events. Invalid
    // when any step fails; nothing is left open then, and `error` (when
    // given) holds the system's error number of that step. An address with
    // a ListenProblem gives EADDRNOTAVAIL, a port outside 1..65535 EINVAL.
    ListeningSocket Listen(const std::string &localAddress, int32_t localPort,
                           int *error = nullptr);

    // Closes an accepted connection the engine holds now, instead of when its
    // peer closes it: an attempt that is not to be kept waiting.
    void CloseConnection(int connection) { CloseAccepted(connection); }

    std::size_t AcceptedCount() const { return accepted_.size(); }
    std::size_t ListenerCount() const { return listeners_.size(); }
    // Events handed to the sink so far; lets tests see that nothing spins.
    uint64_t DispatchedEvents() const { return dispatched_; }

private:
    friend class ListeningSocket;
    void CloseListener(int fd);
    // Accepts one pending connection and returns its peer. The connection is
    // held until its peer closes it, unless it would take one of the
    // descriptors kept in reserve for the window (DescriptorReserve): then
    // its peer is taken and the connection closed at once. When no
    // descriptor at all is left, the spare one is given up for the moment and
    // that connection is handled the same way. The peer is the address accept
    // returns, so a connection already reset by its peer is still recorded.
    // Nothing when accept fails.
    // `held` gets the connection kept open, or -1.
    std::optional<PeerAddress> Accept(int listeningSocket, int &held);
    void CloseAccepted(int socket);
    void OnReady();
    void Dispatch(uint64_t token, uint32_t flags);
    bool Watch(int fd, uint32_t events);
    void PauseListener(int fd);
    void ResumeListeners();

    struct Entry
    {
        uint32_t Generation = 0;
        bool Listener = false;
    };

    UniqueFd epoll_;
    int setUpError_ = 0;
    UniqueFd spare_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *resumeTimer_ = nullptr;
    EventSink sink_;
    // Every watched descriptor; an event whose generation does not match was
    // reported for a descriptor that has since been closed.
    std::unordered_map<int, Entry> watched_;
    std::unordered_map<int, UniqueFd> accepted_;
    std::unordered_map<int, bool> listeners_; // fd -> paused
    uint32_t nextGeneration_ = 1;
    uint64_t dispatched_ = 0;
};

} // namespace zelto::monitor
