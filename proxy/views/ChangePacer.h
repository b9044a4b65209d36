#pragma once
// Paces the views after the lists. Sessions never wait for it: a change only
// sets the lists' flag, and the first change after a quiet spell posts one
// wake-up. Then Refresh comes at once, again every interval while the lists
// keep changing and for a little while after (so speeds fall to zero), and
// not at all while they stay quiet.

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
    // How long refreshes go on after the last change: longer than the
    // window speeds are measured over.
    static constexpr std::chrono::milliseconds QuietSpell{1200};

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
    int quietTicks_ = 0; // refreshes since the last change
};

} // namespace zelto::proxy
