#pragma once
// One browser connection from its first byte to its close, on a thread of its
// own with blocking sockets.

#include "common/core/Sockets.h"
#include "proxy/engine/Admission.h"
#include "proxy/engine/Listener.h"
#include "proxy/engine/RequestBody.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::proxy {

class Session : public std::enable_shared_from_this<Session>
{
public:
    // Size of the relay's buffer: no relayed chunk is larger. Near a user's
    // limit the lists grant less (ProxyLists::Reserve).
    static constexpr std::size_t ChunkSize = 64 << 10;

    Session(EngineContext context, UniqueFd clientSocket, int32_t outerPort, std::string outerAddr);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Starts the session on a thread of its own (a new one, or one that has
    // finished an earlier session) that keeps the session alive until its
    // run ends. Takes the accepted socket in any case.
    static void Start(EngineContext context, UniqueFd clientSocket, int32_t outerPort,
                      std::string outerAddr);

    // The run, on the calling thread.
    void Run();

    // The addresses of a target or outer proxy: address texts directly,
    // anything else by name lookup (ResolveAddresses).
    static std::vector<IpAddress> ResolveHost(const std::string &text);
    // Test seam: the name lookup ResolveHost uses for texts that are no
    // address (the system's resolver while none is set), so that tests can
    // give a name the addresses they need and ask no name server. Set it
    // while no session runs.
    using NameLookup = std::function<std::vector<IpAddress>(const std::string &name)>;
    static void SetNameLookupForTesting(NameLookup lookup);

    // Sessions whose run has not ended yet, in the whole process.
    static int LiveSessions();
    // Threads that have finished their session and wait for another.
    static int WaitingThreads();

    // How long its thread waits for another session once this one has ended.
    std::chrono::milliseconds ThreadIdleWait() const { return context_.ThreadIdleWait; }

    // The request as the lists know it once it is recorded.
    const RequestPtr &Request() const { return request_; }

    // Shuts the browser connection down from another thread (the proxy is
    // stopping): the session's waits end and it ends as when the browser
    // leaves. Safe against the session's own close of the socket.
    void Cut();

private:
    using Deadline = std::chrono::steady_clock::time_point;
    struct Intake;
    // Waits until the socket has something to read (or has closed); false
    // when the deadline comes first.
    static bool WaitReadable(int socket, Deadline deadline);
    // From the request's first bytes to the end of the session.
    void Serve(Deadline headDeadline);
    // Receives until the buffer holds a whole head, is full, or the browser
    // closes or stays silent past the deadline.
    Intake ReadHead(char *buffer, Deadline deadline);
    // Sends the proxy's reply with these lines and closes the connection.
    void Refuse(std::string_view statusLine, const std::vector<std::string> &lines);
    // Ends the browser connection after the proxy's last byte to it: what the
    // browser still sends is read and dropped for a short while first, so
    // that the close is no reset that could take that last part with it.
    void LingerAndClose();
    // Hands the request's access-log line over, then closes the browser's
    // connection.
    void CloseClient();
    // The line of a request that got as far as a head goes to the access
    // log, once.
    void HandOverAccessLine();
    const std::string &ViaToken() const;
    // The browser's address, for the lists and the access log; false when
    // it cannot be had.
    bool IdentifyClient();
    void Record();
    void Unrecord();
    // Tries the host's addresses (ConnectFirst); `address` gets the address
    // connected to.
    UniqueFd ConnectTarget(const std::string &host, int32_t port, std::string &address);
    // Counts the request's first bytes as upload and sends them on; the
    // limit does not end the relay here.
    void ForwardFirst(int target, std::string_view data);
    // Moves what one side has queued (as much as the user's limit lets
    // through, and from the browser no more than the request's body) to the
    // other side and counts it; false when the relay ends: the side closed or
    // failed, the body's framing broke, the browser can take no more, or the
    // count went over the limit.
    bool PassChunk(int from, int to, TrafficDirection direction, char *buffer);
    // Reads and drops what the browser sent after the request; false when it
    // closed or failed.
    bool DropInput(int from, char *buffer);
    void Relay(int target);
    // The request's line to the access log, once the session is over.
    void LogAccess();

    EngineContext context_;
    // Filled in as the request is read and admitted, then recorded in the
    // lists; after that only its byte counts change.
    RequestPtr request_ = std::make_shared<ActiveRequest>();
    // The request's body as the browser sends it; none for a tunnel.
    std::optional<RequestBody> body_;
    // The access log's record, filled in as the session goes; a session that
    // never got a request writes none.
    AccessRecord access_;
    bool logged_ = false;
    std::chrono::steady_clock::time_point began_;
    // The target's reply read up to its final status line.
    ReplyHeadReader replyHead_;
    // The browser closed (or took no more) while the relay ran.
    bool clientClosed_ = false;
    int32_t outerPort_;
    std::string outerAddr_;
    // Closed only through ReleaseClient, so that a Cut never reaches a
    // descriptor number reused by then.
    UniqueFd clientSocket_;
    std::mutex clientMutex_;
    // Closes the browser connection.
    void ReleaseClient();
};

} // namespace zelto::proxy
