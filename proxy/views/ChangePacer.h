#pragma once
// Paces the views after the lists. Sessions never wait for it: a change only
// sets the lists' flag, and the first change after a quiet spell posts one
// wake-up. Then Refresh comes at once, again every interval while the lists
// keep changing, once more when they have stopped (so speeds fall to zero),
// and not at all while they stay quiet.

#include "proxy/model/ProxyLists.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace zelto::proxy {

class ChangePacer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds DefaultInterval{100};

    // Lives on the thread whose event loop runs the views (the GUI thread).
    explicit ChangePacer(std::shared_ptr<ProxyLists> lists,
                         std::chrono::milliseconds interval = DefaultInterval,
                         QObject *parent = nullptr);
    ~ChangePacer() override;

    // Whether refreshes are due at the interval now; false while quiet.
    bool Pacing() const { return timer_.isActive(); }

signals:
    void Refresh();

private:
    void Wake();
    void Tick();

    std::shared_ptr<ProxyLists> lists_;
    QTimer timer_;
};

} // namespace zelto::proxy
