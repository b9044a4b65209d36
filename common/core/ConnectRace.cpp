/*
 * Races TCP connects over a list of IP addresses on the calling thread. ConnectFirst interleaves
 * the families and starts one non-blocking connect per address, spacing them by the head start. It
 * polls all running sockets until one connects, a deadline passes, or the addresses run out. The
 * winning socket is returned in blocking mode and the other attempts' sockets are dropped with the
 * vector. When every attempt fails, the error of the last one to end is returned.
 */
#include "common/core/ConnectRace.h"

#include "common/core/Sockets.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace zelto {

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt
{
    UniqueFd Socket;
    IpAddress Address;
    Clock::time_point Deadline;
};

// Starts a connect; a socket that is connected already or still connecting,
// or none with errno set.
UniqueFd StartConnect(const IpAddress &address, uint16_t port, bool &connected)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    // family starts as AF_INET and becomes AF_INET6 only in the else branch, so any address that
    // is not V4 is treated as IPv6.
    int family = AF_INET;
    if (address.Family == IpFamily::V4) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        std::memcpy(&v4->sin_addr, address.Bytes.data(), 4);
        length = sizeof *v4;
    } else {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = family = AF_INET6;
        v6->sin6_port = htons(port);
        std::memcpy(&v6->sin6_addr, address.Bytes.data(), 16);
        length = sizeof *v6;
    }
    UniqueFd socket = CreateTcpSocket(family, SOCK_NONBLOCK);
    if (!socket)
        return {};
    int result;
    // connect is retried when a signal interrupts it. EINPROGRESS from the non-blocking socket
    // means it is still connecting and the socket is kept. Any other error drops the socket and
    // leaves errno for the caller to read.
    do
        result = ::connect(socket.get(), reinterpret_cast<sockaddr *>(&storage), length);
    while (result != 0 && errno == EINTR);
    connected = result == 0;
    if (!connected && errno != EINPROGRESS)
        return {};
    return socket;
}

RaceResult Won(UniqueFd socket, const IpAddress &address)
{
    // The socket was made non-blocking only for the connect; its other flags
    // are all clear.
    ::fcntl(socket.get(), F_SETFL, 0);
    return {std::move(socket), address, 0};
}

// SO_ERROR of a socket whose connect has ended.
int ConnectError(int socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

} // namespace

std::vector<IpAddress> InterleaveFamilies(std::span<const IpAddress> addresses)
{
    std::vector<IpAddress> out;
    out.reserve(addresses.size());
    if (addresses.empty())
        return out;
    const IpFamily first = addresses.front().Family;
    // The next address of the first family and of the other one.
    const auto nextOf = [&](std::size_t from, bool firstFamily) {
        while (from < addresses.size() && (addresses[from].Family == first) != firstFamily)
            ++from;
        return from;
    };
    std::size_t ofFirst = nextOf(0, true);
    std::size_t ofOther = nextOf(0, false);
    // E.g. [v6a, v6b, v6c, v4a] becomes v6a, v4a, v6b, v6c. Once one family runs out, the rest of
    // the other follows in its own order.
    while (ofFirst < addresses.size() || ofOther < addresses.size()) {
        if (ofFirst < addresses.size()) {
            out.push_back(addresses[ofFirst]);
            ofFirst = nextOf(ofFirst + 1, true);
        }
        if (ofOther < addresses.size()) {
            out.push_back(addresses[ofOther]);
            ofOther = nextOf(ofOther + 1, false);
        }
    }
    return out;
}

RaceResult ConnectFirst(std::span<const IpAddress> addresses, uint16_t port,
                        const ConnectTimings &timings)
{
    // One address needs no reordering.
    std::vector<IpAddress> interleaved;
    if (addresses.size() > 1) {
        interleaved = InterleaveFamilies(addresses);
        addresses = interleaved;
    }
    RaceResult failed;
    std::vector<Attempt> running;
    std::vector<pollfd> waits;
    std::size_t next = 0;
    Clock::time_point nextStart = Clock::now();
    for (;;) {
        Clock::time_point now = Clock::now();
        // The next address once the last attempt's head start is over, or at
        // once when none is running (the others failed).
        while (next < addresses.size() && (running.empty() || now >= nextStart)) {
            const IpAddress &address = addresses[next++];
            bool connected = false;
            UniqueFd socket = StartConnect(address, port, connected);
            if (connected)
                return Won(std::move(socket), address);
            // An immediate failure records its errno, and the same pass goes on to the next
            // address without waiting.
            if (!socket) {
                failed.Error = errno;
                continue;
            }
            now = Clock::now();
            running.push_back({std::move(socket), address, now + timings.AttemptTimeout});
            nextStart = now + timings.HeadStart;
        }
        if (running.empty())
            return failed;

        // The wake time is the next start time while addresses remain, else the earliest deadline.
        // The ceil makes a 0.4 ms wait poll for 1 ms instead of spinning with 0, and the clamp
        // keeps the value within poll's int range.
        Clock::time_point wake = next < addresses.size() ? nextStart : Clock::time_point::max();
        waits.clear();
        for (const Attempt &attempt : running) {
            wake = std::min(wake, attempt.Deadline);
            waits.push_back({attempt.Socket.get(), POLLOUT, 0});
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        const int ready =
            ::poll(waits.data(), waits.size(), int(std::clamp<int64_t>(left, 0, INT_MAX)));
        // On EINTR, ready is negative, so no revents are read and only the deadlines are checked
        // before the loop runs again.
        if (ready < 0 && errno != EINTR) {
            failed.Error = errno;
            return failed;
        }
        now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < running.size(); ++i) {
            Attempt &attempt = running[i];
            // Any revents, including POLLERR or POLLHUP, means the connect has ended. SO_ERROR
            // then tells success from failure.
            if (ready > 0 && waits[i].revents != 0) {
                const int error = ConnectError(attempt.Socket.get());
                if (error == 0)
                    return Won(std::move(attempt.Socket), attempt.Address);
                failed.Error = error;
                nextStart = now; // a failure hands its turn on at once
                continue;
            }
            if (now >= attempt.Deadline) {
                failed.Error = ETIMEDOUT;
                nextStart = now;
                continue;
            }
            // running is compacted in place, so the survivors keep their order and waits can be
            // rebuilt index for index on the next pass.
            if (kept != i)
                running[kept] = std::move(attempt);
            ++kept;
        }
        running.resize(kept);
    }
}

} // namespace zelto
