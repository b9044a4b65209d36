#include "proxy/engine/Session.h"

#include "proxy/engine/SessionRegistry.h"

#include "common/core/ConnectRace.h"
#include "common/core/IpAddress.h"
#include "common/core/Text.h"
#include "proxy/engine/ActivityText.h"
#include "proxy/engine/Request.h"

#include <QDateTime>

#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zelto::proxy {

namespace {

std::atomic<int> liveSessions{0};

// A session's stack holds its head and relay buffers and a name lookup; the
// default of 8 MiB per thread only costs address space and start-up time when
// thousands of browser connections are open. Sanitizers need more room.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t SessionStackSize = 4 << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t SessionStackSize = 4 << 20;
#else
constexpr std::size_t SessionStackSize = 512 << 10;
#endif
#else
constexpr std::size_t SessionStackSize = 512 << 10;
#endif

// Threads that have served a session wait a while for the next one instead
// of ending: making a thread and tearing it down cost more than a whole small
// request. Each session still has a thread to itself from start to end.
class SessionThreads
{
public:
    // Never destroyed: waiting threads refer to it until the process ends.
    static SessionThreads &Instance()
    {
        static auto *threads = new SessionThreads;
        return *threads;
    }

    // Runs the session on a waiting thread, or on a new one; false when no
    // thread could be had.
    bool Run(std::shared_ptr<Session> session)
    {
        {
            std::lock_guard lock(mutex_);
            if (!waiting_.empty()) {
                Waiter *waiter = waiting_.back(); // the most recently used
                waiting_.pop_back();
                waiter->Next = std::move(session);
                waiter->Wake.notify_one();
                return true;
            }
        }
        auto *owned = new std::shared_ptr<Session>(std::move(session));
        if (StartDetached(owned))
            return true;
        delete owned;
        return false;
    }

    int Waiting() const
    {
        std::lock_guard lock(mutex_);
        return int(waiting_.size());
    }

private:
    static constexpr std::size_t MaxWaiting = 256;

    struct Waiter
    {
        std::condition_variable Wake;
        std::shared_ptr<Session> Next;
    };

    static void *Main(void *arg)
    {
        // Seen as such in top, ps -L and a debugger.
        ::pthread_setname_np(::pthread_self(), "session");
        std::shared_ptr<Session> session;
        {
            std::unique_ptr<std::shared_ptr<Session>> owned(
                static_cast<std::shared_ptr<Session> *>(arg));
            session = std::move(*owned);
        }
        while (session) {
            session->Run();
            const std::chrono::milliseconds wait = session->ThreadIdleWait();
            session.reset(); // the session ends with its run
            session = Instance().NextSession(wait);
        }
        return nullptr;
    }

    // The next session for this thread, or none when it should end.
    std::shared_ptr<Session> NextSession(std::chrono::milliseconds wait)
    {
        Waiter self;
        std::unique_lock lock(mutex_);
        if (waiting_.size() >= MaxWaiting)
            return nullptr;
        waiting_.push_back(&self);
        if (!self.Wake.wait_for(lock, wait, [&] { return self.Next != nullptr; }))
            std::erase(waiting_, &self);
        return std::move(self.Next);
    }

    static bool StartDetached(std::shared_ptr<Session> *session)
    {
        pthread_attr_t attr;
        if (::pthread_attr_init(&attr) != 0)
            return false;
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attr, SessionStackSize);
        pthread_t thread;
        const bool started = ::pthread_create(&thread, &attr, Main, session) == 0;
        ::pthread_attr_destroy(&attr);
        return started;
    }

    mutable std::mutex mutex_;
    std::vector<Waiter *> waiting_;
};

// Receives without waiting: the data already queued, or -1 with EAGAIN.
ssize_t ReceiveQueued(int fd, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t ReceiveSome(int fd, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

constexpr std::chrono::milliseconds SilentAfter{20};

// Gives the pages of this thread's stack below the caller's frame back to the
// system. A thread that relayed a download earlier keeps its buffers' pages
// otherwise, and then holds them for as long as a silent connection waits.
__attribute__((noinline)) void ReleaseUnusedStack()
{
    static thread_local uintptr_t lowest = [] {
        pthread_attr_t attr;
        void *base = nullptr;
        std::size_t size = 0;
        if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
            ::pthread_attr_getstack(&attr, &base, &size);
            ::pthread_attr_destroy(&attr);
        }
        return uintptr_t(base);
    }();
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Well below this frame: what the calls on the way back may still touch.
    const uintptr_t below = uintptr_t(__builtin_frame_address(0)) - 4 * page;
    const uintptr_t from = (lowest + page - 1) & ~(page - 1);
    const uintptr_t to = below & ~(page - 1);
    if (lowest != 0 && from < to)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

} // namespace

Session::Session(EngineContext context, UniqueFd clientSocket, int32_t outerPort,
                 std::string outerAddr)
    : context_(std::move(context)), outerPort_(outerPort), outerAddr_(std::move(outerAddr)),
      clientSocket_(std::move(clientSocket))
{
    if (!context_.Lists)
        context_.Lists = std::make_shared<ProxyLists>();
    ++liveSessions;
    if (context_.Sessions)
        context_.Sessions->Add(this);
}

Session::~Session()
{
    // Counted out first: whoever the registry wakes sees the count without it.
    --liveSessions;
    if (context_.Sessions)
        context_.Sessions->Remove(this);
}

void Session::Cut()
{
    std::lock_guard lock(clientMutex_);
    if (clientSocket_)
        ::shutdown(clientSocket_.get(), SHUT_RDWR);
}

void Session::ReleaseClient()
{
    std::lock_guard lock(clientMutex_);
    clientSocket_.reset();
}

int Session::LiveSessions()
{
    return liveSessions.load();
}

void Session::Start(EngineContext context, UniqueFd clientSocket, int32_t outerPort,
                    std::string outerAddr)
{
    auto session = std::make_shared<Session>(std::move(context), std::move(clientSocket), outerPort,
                                             std::move(outerAddr));
    // No thread to serve it: the connection is closed with the session.
    SessionThreads::Instance().Run(std::move(session));
}

int Session::WaitingThreads()
{
    return SessionThreads::Instance().Waiting();
}

struct Session::Intake
{
    HeadScan Scan;
    std::size_t Size = 0; // bytes received into the buffer
    bool TimedOut = false;
};

bool Session::WaitReadable(int socket, Deadline deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd wait{socket, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(std::min<int64_t>(left, INT32_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // the receive that follows tells data, close or failure apart
    }
}

Session::Intake Session::ReadHead(char *buffer, Deadline deadline)
{
    const int client = clientSocket_.get();
    Intake intake;
    while (intake.Size < MaxHeadSize) {
        // Whatever is queued already; a wait only when nothing is.
        const ssize_t n = ReceiveQueued(client, buffer + intake.Size, MaxHeadSize - intake.Size);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitReadable(client, deadline)) {
                intake.TimedOut = true;
                return intake;
            }
            continue;
        }
        if (n <= 0)
            return intake; // closed, or the receive failed
        const std::size_t scanned = intake.Size;
        intake.Size += std::size_t(n);
        intake.Scan = ScanHead(std::string_view(buffer, intake.Size), scanned);
        if (intake.Scan.Status != HeadScan::Incomplete)
            return intake;
    }
    return intake;
}

void Session::Refuse(std::string_view statusLine, const std::vector<std::string> &lines)
{
    const std::string reply = ProxyReply(statusLine, lines);
    const bool sent = SendAll(clientSocket_.get(), reply.data(), reply.size());
    logged_ = true;
    // A target that could not be reached is no refusal.
    if (access_.Action != RelayedAction)
        access_.Action = DeniedAction;
    access_.Status = StatusCodeOf(statusLine);
    access_.Bytes = sent ? int64_t(reply.size()) : 0;
    LingerAndClose();
}

void Session::LingerAndClose()
{
    const int client = clientSocket_.get();
    HandOverAccessLine();
    // Closing with unread input would reset the connection and could take the
    // reply with it: the write side ends first, and what the browser still
    // sends is read and dropped until it closes, for a short while at most.
    ::shutdown(client, SHUT_WR);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    char sink[4096];
    for (std::size_t drained = 0; drained < (1u << 20);) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait{client, POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, int(left)) <= 0)
            break;
        const ssize_t n = ReceiveSome(client, sink, sizeof sink);
        if (n <= 0)
            break;
        drained += std::size_t(n);
    }
    ReleaseClient();
}

void Session::CloseClient()
{
    HandOverAccessLine();
    ReleaseClient();
}

void Session::HandOverAccessLine()
{
    // Before the browser can see the end of the answer, so that the line is
    // handed over by then, and a stop that follows writes it.
    if (logged_ && context_.Log) {
        LogAccess();
        logged_ = false;
    }
}

namespace {

Session::NameLookup &nameLookup()
{
    static Session::NameLookup lookup;
    return lookup;
}

} // namespace

void Session::SetNameLookupForTesting(NameLookup lookup)
{
    nameLookup() = std::move(lookup);
}

std::vector<IpAddress> Session::ResolveHost(const std::string &text)
{
    const NameLookup &lookup = nameLookup();
    if (lookup && !text.empty() && text.find(':') == std::string::npos && !ParseDottedIPv4(text))
        return lookup(text);
    return ResolveAddresses(text);
}

bool Session::IdentifyClient()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(clientSocket_.get(), reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    // An IPv4 client of the dual-stack listener is its IPv4 address.
    const std::optional<IpAddress> address = IpAddressOf(reinterpret_cast<sockaddr *>(&peer));
    if (!address)
        return false;
    request_->ClientIP = IpAddressText(*address);
    access_.Client = request_->ClientIP;
    return true;
}

void Session::Record()
{
    RecordRequest(*context_.Lists, request_, QDateTime::currentDateTime());
}

void Session::Unrecord()
{
    context_.Lists->EndRequest(request_);
}

UniqueFd Session::ConnectTarget(const std::string &host, int32_t port, std::string &addressText)
{
    const std::vector<IpAddress> addresses = ResolveHost(host);
    if (addresses.empty())
        return {};
    RaceResult connected = ConnectFirst(addresses, TcpPortOf(port));
    if (!connected.Socket)
        return {};
    addressText = IpAddressText(connected.Address);
    return std::move(connected.Socket);
}

void Session::ForwardFirst(int target, std::string_view data)
{
    context_.Lists->CountTraffic(*request_, TrafficDirection::Upload, int64_t(data.size()));
    // A failed send is noticed by the next receive on that connection.
    SendAll(target, data.data(), data.size());
}

bool Session::PassChunk(int from, int to, TrafficDirection direction, char *buffer)
{
    ProxyLists &lists = *context_.Lists;
    // Nothing after the request's body is even received.
    const bool body = direction == TrafficDirection::Upload && body_;
    const std::size_t wanted = body ? body_->Wanted(ChunkSize) : ChunkSize;
    const Allowance allowance = lists.Reserve(request_->User, direction, int64_t(wanted));
    if (allowance.LimitExceeded)
        return false;
    if (allowance.Bytes == 0) {
        // The user's other sessions are receiving the last bytes below the
        // limit; they count them within microseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    const ssize_t n = ReceiveQueued(from, buffer, std::size_t(allowance.Bytes));
    const bool nothingYet = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    // A chunked body can end inside a receive: what follows it is dropped.
    const std::size_t passed = n <= 0 ? 0
                               : body ? body_->Take(std::string_view(buffer, std::size_t(n)))
                                      : std::size_t(n);
    // Counted as soon as it is in: the grant is handed back at once, and the
    // counters do not wait for a slow receiver.
    const CountResult count =
        lists.CountTraffic(*request_, direction, int64_t(passed), allowance.Reserved);
    if (nothingYet)
        return true;
    if (n <= 0) {
        clientClosed_ = clientClosed_ || direction == TrafficDirection::Upload;
        return false;
    }
    if (direction == TrafficDirection::Download && !replyHead_.Done()) {
        replyHead_.Take(std::string_view(buffer, std::size_t(n)));
        access_.Status = replyHead_.Head().Status;
        access_.ContentType = replyHead_.Head().ContentType;
    }
    // A failed send to the target is noticed by its next receive, which may
    // still bring an answer for the browser; a browser that takes nothing
    // more ends the relay.
    const bool sent = passed == 0 || SendAll(to, buffer, passed);
    if (body && body_->Failed())
        return false;
    if (!sent && direction == TrafficDirection::Download) {
        clientClosed_ = true;
        return false;
    }
    return !count.LimitExceeded;
}

void Session::Relay(int target)
{
    const int client = clientSocket_.get();
    char buffer[ChunkSize];
    pollfd sides[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    const TrafficDirection directions[2] = {TrafficDirection::Upload, TrafficDirection::Download};
    for (;;) {
        if (::poll(sides, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((sides[0].revents | sides[1].revents) & POLLNVAL)
            return;
        // The browser goes first when both sides have something.
        for (int from = 0; from < 2; ++from) {
            if ((sides[from].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            // Once the request's body is through, what the browser sends is
            // dropped: only its close still counts, which ends the relay.
            if (from == 0 && body_ && body_->Complete()) {
                if (!DropInput(client, buffer))
                    return;
                continue;
            }
            if (!PassChunk(sides[from].fd, sides[1 - from].fd, directions[from], buffer))
                return;
        }
    }
}

bool Session::DropInput(int from, char *buffer)
{
    const ssize_t n = ReceiveQueued(from, buffer, ChunkSize);
    const bool open = n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    clientClosed_ = clientClosed_ || !open;
    return open;
}

void Session::Run()
{
    // A silent connection waits here, in a small stack frame: below the
    // head's buffer, the wait would keep one more page of every waiting
    // thread's stack in memory. Before it waits, the stack of an earlier
    // session's relay goes back to the system too.
    const auto now = std::chrono::steady_clock::now();
    const Deadline headDeadline = now + context_.HeadTimeout;
    // A browser sends its request right after connecting; a connection that
    // is still silent a moment later is likely to stay so for a while.
    if (!WaitReadable(clientSocket_.get(), std::min(headDeadline, now + SilentAfter))) {
        ReleaseUnusedStack();
        if (!WaitReadable(clientSocket_.get(), headDeadline)) {
            ReleaseClient();
            return;
        }
    }
    Serve(headDeadline);
    CloseClient();
}

void Session::LogAccess()
{
    using namespace std::chrono;
    access_.End = system_clock::now();
    access_.Elapsed = duration_cast<milliseconds>(steady_clock::now() - began_);
    context_.Log->Add(std::move(access_));
}

// Kept out of Run, so its buffer is only on the stack once bytes came.
__attribute__((noinline)) void Session::Serve(Deadline headDeadline)
{
    char buffer[MaxHeadSize];
    began_ = std::chrono::steady_clock::now();
    const bool identified = IdentifyClient();
    // Until the request line is read, the log knows no more of it.
    access_.Method = "NONE";
    access_.Url = "error:invalid-request";
    const Intake intake = ReadHead(buffer, headDeadline);
    switch (intake.Scan.Status) {
    case HeadScan::Complete:
        break;
    case HeadScan::TooLarge:
        Refuse(BadRequestStatus, {std::string(InvalidHeaderLine)});
        return;
    case HeadScan::Incomplete:
        // A head the browser cut short by closing is answered; silence, a
        // head still unfinished at the time-out, and nothing at all are not.
        if (intake.Size > 0 && !intake.TimedOut) {
            Refuse(BadRequestStatus, {std::string(InvalidHeaderLine)});
            return;
        }
        [[fallthrough]];
    case HeadScan::NoRequest:
        ReleaseClient();
        return;
    }
    const std::string_view received(buffer, intake.Size);
    const ParsedRequest parsed =
        ParseRequest(received.substr(intake.Scan.Begin, intake.Scan.End - intake.Scan.Begin));
    // A body's start or a tunnel's first bytes that came with the head.
    const std::string_view early = received.substr(intake.Scan.End);
    // Known once the target is read, even when a later line is at fault.
    if (!parsed.URL.empty()) {
        access_.Method = parsed.Method;
        // The URL without its protocol version.
        access_.Url = parsed.URL.substr(0, parsed.URL.rfind(' '));
    }
    if (!parsed.Ok()) {
        Refuse(BadRequestStatus, {std::string(InvalidHeaderLine)});
        return;
    }
    // Of a request's bytes, only its body goes on; a pipelined request after
    // it would reach the target unchecked.
    std::size_t earlyBody = early.size();
    if (!parsed.IsConnect) {
        body_.emplace(parsed);
        earlyBody = body_->Take(early);
        if (body_->Failed()) {
            Refuse(BadRequestStatus, {std::string(InvalidHeaderLine)});
            return;
        }
    }
    // Our own name in its Via lines: the request has come round to this
    // proxy again, and forwarding it once more would never end.
    if (CarriesVia(parsed, ViaToken())) {
        Refuse(LoopDetectedStatus, {std::string(LoopDetectedLine)});
        return;
    }
    // Remote text never reaches the display or the history unfiltered; the
    // policy sees the whole URL text.
    request_->RequestURL = ReplaceControlChars(CutText(parsed.URL, MaxURLText));
    if (!identified) {
        Refuse(ForbiddenStatus, {std::string(ClientAuthorizationErrorLine)});
        return;
    }

    const Admission admission = AdmitClient(*context_.Lists, request_->ClientIP);
    request_->User = admission.User;
    access_.User = admission.UserName;
    if (!admission.Admitted) {
        Refuse(ForbiddenStatus, admission.Lines);
        return;
    }

    switch (ApplyWebPolicy(*context_.Lists, parsed)) {
    case PolicyDecision::Drop:
        logged_ = true;
        access_.Action = DeniedAction;
        access_.Status = 0;
        CloseClient();
        return;
    case PolicyDecision::NotFound:
        Refuse(NotFoundStatus, {std::string(HostNotFoundLine)});
        return;
    case PolicyDecision::Forbidden:
        Refuse(ForbiddenStatus, {std::string(AccessDenyLine)});
        return;
    case PolicyDecision::Pass:
        break;
    }

    request_->RequestHost = ReplaceControlChars(CutText(parsed.Host, MaxHostText));
    Record();

    const bool viaOuterProxy = !outerAddr_.empty();
    std::string peer;
    UniqueFd target = viaOuterProxy ? ConnectTarget(outerAddr_, outerPort_, peer)
                                    : ConnectTarget(parsed.Host, parsed.Port, peer);
    if (!target) {
        access_.Action = RelayedAction;
        Refuse(NotFoundStatus, {std::string(HostNotFoundLine)});
        Unrecord();
        return;
    }
    const int one = 1;
    ::setsockopt(target.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    logged_ = true;
    access_.Hierarchy = viaOuterProxy ? ParentHierarchy : DirectHierarchy;
    access_.Peer = std::move(peer);
    int64_t ownReply = 0;

    if (parsed.IsConnect && !viaOuterProxy) {
        // The proxy is the tunnel's end itself: the CONNECT is answered here
        // and only what follows it goes to the target.
        if (SendAll(clientSocket_.get(), ConnectEstablishedReply.data(),
                    ConnectEstablishedReply.size()))
            ownReply = int64_t(ConnectEstablishedReply.size());
        access_.Status = 200;
        replyHead_.Stop();
        if (!early.empty())
            ForwardFirst(target.get(), early);
    } else {
        std::string first = ForwardedHead(parsed, ViaToken(), viaOuterProxy);
        first.append(early.substr(0, earlyBody));
        ForwardFirst(target.get(), first);
    }
    // The head is counted but does not end the relay.
    Relay(target.get());
    access_.Bytes = ownReply + request_->Downloaded.load();
    if (parsed.IsConnect) {
        access_.Action = TunnelAction;
    } else {
        // The browser went first: it left early unless the target has
        // finished too, which a browser that read a whole answer may only be
        // a moment ahead of.
        bool targetDone = false;
        if (clientClosed_) {
            pollfd wait{target.get(), POLLIN, 0};
            char next;
            targetDone = ::poll(&wait, 1, 50) > 0 &&
                         ::recv(target.get(), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        }
        access_.Action = clientClosed_ && !targetDone ? AbortedAction : RelayedAction;
    }

    // Input still unread (a request after the first) would make the close a
    // reset, which can cost the browser the end of the answer.
    char probe;
    const bool unread = ::recv(clientSocket_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    HandOverAccessLine();
    if (unread)
        ::shutdown(clientSocket_.get(), SHUT_WR);
    else
        ReleaseClient();
    target.reset();
    Unrecord();
    if (unread)
        LingerAndClose();
}

const std::string &Session::ViaToken() const
{
    return context_.ViaToken.empty() ? ProcessViaToken() : context_.ViaToken;
}

} // namespace zelto::proxy
