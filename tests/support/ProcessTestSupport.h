#pragma once
// The process as a hostile or careless system leaves it: capabilities taken
// away from the test's thread.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace testsupport {

// The lowest port an ordinary user may listen on (1024 unless the system
// says otherwise).
inline int FirstUnprivilegedPort()
{
    int port = 1024;
    if (FILE *file = std::fopen("/proc/sys/net/ipv4/ip_unprivileged_port_start", "r")) {
        if (std::fscanf(file, "%d", &port) != 1)
            port = 1024;
        std::fclose(file);
    }
    return port;
}

// Takes capabilities out of the calling thread's effective set for its
// lifetime, so root meets the checks an ordinary user meets. Threads started
// meanwhile keep the reduced set. Without those capabilities (not root) it
// changes nothing.
class DropCapabilities
{
public:
    explicit DropCapabilities(std::initializer_list<int> capabilities)
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : capabilities)
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        ok_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~DropCapabilities()
    {
        if (ok_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    DropCapabilities(const DropCapabilities &) = delete;
    DropCapabilities &operator=(const DropCapabilities &) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

} // namespace testsupport
