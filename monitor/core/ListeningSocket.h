#pragma once

namespace zelto::monitor {

class MonitorEngine;

// One listening socket owned by a row. Closing it (reset, destruction or
// assignment) also removes it from the engine, so no stale event names it.
class ListeningSocket
{
public:
    ListeningSocket() = default;
    ListeningSocket(MonitorEngine *engine, int fd) : engine_(engine), fd_(fd) {}
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;
    ListeningSocket(ListeningSocket &&other) noexcept;
    ListeningSocket &operator=(ListeningSocket &&other) noexcept;
    ~ListeningSocket() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset();

private:
    MonitorEngine *engine_ = nullptr;
    int fd_ = -1;
};

} // namespace zelto::monitor
