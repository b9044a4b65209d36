#pragma once
// The system's requests to stop (SIGTERM from a logout, a shutdown or kill;
// SIGINT from a terminal; SIGHUP when the terminal goes) delivered on the
// event loop, where the program can save before it ends.

#include <QObject>

class QSocketNotifier;

namespace zelto {

// While one exists, the three signals no longer end the process: each is
// written to a pipe by the handler (the only safe thing a handler may do) and
// emitted as Received on the thread that made this object. One per process;
// the handlers go back to the default when it is destroyed.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // Whether the handlers are in place (a pipe could be made).
    bool Ok() const { return notifier_ != nullptr; }

signals:
    void Received(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace zelto
