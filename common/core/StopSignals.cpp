/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal through a pipe. The handler writes the signal
 * number as one byte, a socket notifier on the read end wakes the event loop, and ReadPipe emits
 * Received once per byte. The pipe ends live at file scope, so a second object finds them taken
 * and stays inactive.
 */
#include "common/core/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zelto {

namespace {

constexpr int Handled[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; -1 while no StopSignals exists.
int pipeRead = -1;
int pipeWrite = -1;

void onSignal(int signalNumber)
{
    // The handler restores errno, since write may change it in the middle of the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to stop: one more adds nothing.
    [[maybe_unused]] const ssize_t n = ::write(pipeWrite, &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    // A second instance, or a pipe that fails, leaves no notifier: Ok is false and the destructor
    // leaves the handlers alone.
    if (pipeRead >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pipeRead = ends[0];
    pipeWrite = ends[1];
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : Handled)
        ::sigaction(signalNumber, &action, nullptr);
    notifier_ = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::ReadPipe);
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    for (int signalNumber : Handled)
        std::signal(signalNumber, SIG_DFL);
    delete notifier_;
    ::close(pipeRead);
    ::close(pipeWrite);
    pipeRead = pipeWrite = -1;
}

void StopSignals::ReadPipe()
{
    unsigned char bytes[16];
    ssize_t n;
    // The pipe is non-blocking, so the loop ends when read finds it drained instead of waiting.
    while ((n = ::read(pipeRead, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit Received(bytes[i]);
}

} // namespace zelto
