// Many simultaneous slow downloads through a proxy on loopback: opens COUNT
// connections that each ask for a large file and then read only a little of
// it now and then, so every session has its buffers full and waits for its
// browser. Reports how many downloads are still going after a while and the
// resident memory of the proxy's processes at that moment.
//   slow_downloads PORT COUNT URL [PID...]
// URL is the absolute http:// URL of a file on 127.0.0.1 that is larger than
// what COUNT slow readers take in the time. Prints one line:
// started=N going=N rss_kib=N threads=N

#include "bench/ProcessFigures.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Reads what is there, at most `most` bytes; -1 when the download ended.
long ReadSome(int fd, std::size_t most)
{
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, std::min(most, sizeof buf), MSG_DONTWAIT);
    if (n > 0)
        return long(n);
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ? -1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: slow_downloads PORT COUNT URL [PID...]\n");
        return 2;
    }
    const auto port = uint16_t(std::atoi(argv[1]));
    const int count = std::atoi(argv[2]);
    const std::string url = argv[3];
    const std::string hostPort = url.substr(7, url.find('/', 7) - 7);
    bench::RaiseDescriptorLimit();

    std::vector<int> downloads;
    const std::string request = "GET " + url + " HTTP/1.1\r\nHost: " + hostPort + "\r\n\r\n";
    for (int i = 0; i < count; ++i) {
        const int fd = testsupport::ConnectLoopback(port);
        if (fd < 0)
            break;
        // A small receive window, as a slow browser's would be.
        const int window = 16 << 10;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        testsupport::SendText(fd, request);
        downloads.push_back(fd);
    }
    // A little from each every tenth of a second, for ten seconds: every
    // session relays, and most of the time waits for its browser.
    std::vector<bool> going(downloads.size(), true);
    for (int round = 0; round < 100; ++round) {
        for (std::size_t i = 0; i < downloads.size(); ++i)
            if (going[i] && ReadSome(downloads[i], 2048) < 0)
                going[i] = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int stillGoing = 0;
    for (std::size_t i = 0; i < downloads.size(); ++i)
        stillGoing += going[i] && ReadSome(downloads[i], 2048) >= 0;
    long rss = 0, threads = 0;
    for (int i = 4; i < argc; ++i) {
        rss += bench::StatusField(std::atoi(argv[i]), "VmRSS:");
        threads += bench::StatusField(std::atoi(argv[i]), "Threads:");
    }
    std::printf("started=%zu going=%d rss_kib=%ld threads=%ld\n", downloads.size(), stillGoing, rss,
                threads);
    for (int fd : downloads)
        ::close(fd);
    return 0;
}
