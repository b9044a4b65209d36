// Idle-connection capacity of a server on loopback: opens up to COUNT client
// connections that send nothing, then checks that one further client is still
// served, and reports how many idle connections the server still holds and the
// resident memory of the server's processes at that moment.
//   idle_clients PORT COUNT REQUEST_TARGET HOST_PORT [PID...]
// REQUEST_TARGET is what follows "GET " for the further client ("/small" for a
// server, "http://127.0.0.1:N/small" for a proxy); HOST_PORT goes in its Host
// line. Prints one line: held=N served=0|1 rss_kib=N threads=N fds=N

#include "bench/ProcessFigures.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Opens connections without blocking, a window of them in flight at a time,
// so a server with a short accept queue sees retried SYNs rather than a stall
// of this tool. Gives the connected descriptors.
std::vector<int> OpenIdle(uint16_t port, int count, Clock::duration budget)
{
    const sockaddr_in addr = Loopback(port);
    std::vector<int> connected;
    std::vector<pollfd> pending;
    const auto deadline = Clock::now() + budget;
    int started = 0;
    while ((started < count || !pending.empty()) && Clock::now() < deadline) {
        while (started < count && pending.size() < 64) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                started = count;
                break;
            }
            ++started;
            const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
            if (rc == 0)
                connected.push_back(fd);
            else if (errno == EINPROGRESS)
                pending.push_back({fd, POLLOUT, 0});
            else
                ::close(fd);
        }
        if (pending.empty())
            continue;
        ::poll(pending.data(), pending.size(), 100);
        for (std::size_t i = 0; i < pending.size();) {
            if (pending[i].revents == 0) {
                ++i;
                continue;
            }
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error == 0)
                connected.push_back(pending[i].fd);
            else
                ::close(pending[i].fd);
            pending[i] = pending.back();
            pending.pop_back();
        }
    }
    for (const pollfd &p : pending)
        ::close(p.fd);
    return connected;
}

// One request on a new connection; true when an HTTP 200 answer arrives in
// time.
bool Served(uint16_t port, const std::string &target, const std::string &hostPort)
{
    const int fd = testsupport::ConnectLoopback(port);
    if (fd < 0)
        return false;
    testsupport::SendText(fd, "GET " + target + " HTTP/1.0\r\nHost: " + hostPort + "\r\n\r\n");
    const std::string reply = testsupport::ReadAll(fd, 10000);
    ::close(fd);
    return reply.starts_with("HTTP/1.") && reply.find(" 200 ") != std::string::npos;
}

// Idle connections the server has not closed or reset.
int StillHeld(const std::vector<int> &fds)
{
    int held = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0)
            ++held;
    }
    return held;
}

long OpenDescriptors(int pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    long n = 0;
    if (DIR *dir = ::opendir(path.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            n += entry->d_name[0] != '.';
        ::closedir(dir);
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: idle_clients PORT COUNT REQUEST_TARGET HOST_PORT [PID...]\n");
        return 2;
    }
    const auto port = uint16_t(std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    bench::RaiseDescriptorLimit();

    long fdsBefore = 0;
    for (int i = 5; i < argc; ++i)
        fdsBefore += OpenDescriptors(std::atoi(argv[i]));
    std::vector<int> idle = OpenIdle(port, count, std::chrono::seconds(60));
    // Let the server take up what is still in its accept queue.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const bool served = Served(port, argv[3], argv[4]);
    int held = StillHeld(idle);
    long rss = 0, threads = 0, fds = 0;
    for (int i = 5; i < argc; ++i) {
        rss += bench::StatusField(std::atoi(argv[i]), "VmRSS:");
        threads += bench::StatusField(std::atoi(argv[i]), "Threads:");
        fds += OpenDescriptors(std::atoi(argv[i]));
    }
    // A connection the server has not accepted yet still looks established
    // from this side; the server's own descriptors tell what it holds.
    if (argc > 5)
        held = int(std::min<long>(held, fds - fdsBefore));
    std::printf("held=%d served=%d rss_kib=%ld threads=%ld fds=%ld\n", held, served ? 1 : 0, rss,
                threads, fds);
    for (int fd : idle)
        ::close(fd);
    return 0;
}
