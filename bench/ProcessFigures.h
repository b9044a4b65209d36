#pragma once
// What the load generators read of the server they measure, and the limit
// they raise for themselves to hold thousands of connections.

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A number from /proc/PID/status ("VmRSS:", "Threads:"); 0 when not found.
inline long StatusField(int pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t len = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, len, field) == 0)
            return std::atol(line.c_str() + len);
    return 0;
}

// As many open descriptors as the hard limit allows.
inline void RaiseDescriptorLimit()
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace bench
