/*
 * Moves hand over the engine and descriptor and leave the source empty, so only one object closes
 * the socket.
 */
#include "monitor/core/ListeningSocket.h"

#include "monitor/core/MonitorEngine.h"

#include <utility>

namespace zelto::monitor {

ListeningSocket::ListeningSocket(ListeningSocket &&other) noexcept
    : engine_(std::exchange(other.engine_, nullptr)), fd_(std::exchange(other.fd_, -1))
{}

ListeningSocket &ListeningSocket::operator=(ListeningSocket &&other) noexcept
{
    if (this != &other) {
        // The socket held so far is closed before the other one is taken.
        reset();
        engine_ = std::exchange(other.engine_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void ListeningSocket::reset()
{
    if (fd_ >= 0 && engine_ != nullptr)
        engine_->CloseListener(fd_);
    fd_ = -1;
    engine_ = nullptr;
}

} // namespace zelto::monitor
