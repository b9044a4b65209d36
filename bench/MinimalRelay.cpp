// The least a relaying proxy can do, as the machine's limit in the peer
// comparison: a thread per connection reads the request head, connects to the
// host and port of its absolute URL (on 127.0.0.1 only), passes the head on
// unchanged, and then moves bytes both ways, 64 KiB per read and write, one
// thread per direction, with no checks, no counting and nothing shown.
//   minimal_relay PORT [--splice]
// --splice moves the bytes through a pipe with splice(2) instead, never
// copying them into the process.

#include "common/core/Sockets.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr std::size_t ChunkSize = 64 << 10;
bool useSplice = false;

// Copies from one socket to the other until the reading side ends, then
// ends the writing side's output.
void Pump(int from, int to)
{
    if (useSplice) {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) == 0) {
            for (;;) {
                const ssize_t in = ::splice(from, nullptr, pipe[1], nullptr, ChunkSize,
                                            SPLICE_F_MOVE | SPLICE_F_MORE);
                if (in <= 0)
                    break;
                for (ssize_t left = in; left > 0;) {
                    const ssize_t out = ::splice(pipe[0], nullptr, to, nullptr, std::size_t(left),
                                                 SPLICE_F_MOVE | SPLICE_F_MORE);
                    if (out <= 0) {
                        left = 0;
                        break;
                    }
                    left -= out;
                }
            }
            ::close(pipe[0]);
            ::close(pipe[1]);
        }
    } else {
        char buffer[ChunkSize];
        for (;;) {
            const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
            if (n <= 0 || !zelto::SendAll(to, buffer, std::size_t(n)))
                break;
        }
    }
    ::shutdown(to, SHUT_WR);
}

// The port of "http://127.0.0.1:PORT/..." in the request line; 0 for any
// other target, which this relay does not serve.
uint16_t TargetPort(const std::string &head)
{
    const std::string prefix = "http://127.0.0.1:";
    const std::size_t at = head.find(prefix);
    if (at == std::string::npos || at > head.find("\r\n"))
        return 0;
    return uint16_t(std::atoi(head.c_str() + at + prefix.size()));
}

void Serve(int client)
{
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < sizeof buf) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(client);
            return;
        }
        head.append(buf, std::size_t(n));
    }
    const uint16_t port = TargetPort(head);
    const int target = port != 0 ? testsupport::ConnectLoopback(port) : -1;
    if (target >= 0 && zelto::SendAll(target, head.data(), head.size())) {
        std::thread back([=] { Pump(target, client); });
        Pump(client, target);
        back.join();
    }
    if (target >= 0)
        ::close(target);
    ::close(client);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: minimal_relay PORT [--splice]\n");
        return 2;
    }
    useSplice = argc > 2 && std::strcmp(argv[2], "--splice") == 0;
    std::signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::perror("minimal_relay");
        return 1;
    }
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            std::thread(Serve, client).detach();
    }
}
