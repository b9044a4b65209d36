#pragma once
// Runs a session's display steps on the GUI thread while the session waits,
// and carries the listener's error messages there without waiting.
//
// Never hangs at shutdown: Shutdown() (GUI thread, before the widgets go)
// marks the sink closed and wakes every waiting session; steps still queued
// are dropped, and later calls return at once. Sessions may keep the sink
// alive after the window is gone: it then refers to nothing of the window.

#include "proxy/engine/ActivitySink.h"
#include "proxy/gui/GuiHandOver.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QTreeWidget;

namespace zelto::proxy {

class WindowActivitySink : public ActivitySink
{
public:
    // guiContext lives on the GUI thread and outlives every call made before
    // Shutdown(); showError runs there for each listener error.
    WindowActivitySink(QObject *guiContext, QTreeWidget *twActivityStatus, QTreeWidget *lwUsers,
                       std::shared_ptr<ProxyLists> lists,
                       std::function<void(const QString &message)> showError);

    void AddActivityNode(const RequestInfo &request) override;
    void RemoveActivityNode(const RequestInfo &request) override;
    void ShowUserTraffic(const RequestInfo &request) override;

    // Any thread; never waits for the GUI thread.
    void PostError(const std::string &message);

    // GUI thread. Idempotent.
    void Shutdown();
    bool Closed() const;

private:
    GuiHandOver handOver_;
    QTreeWidget *tree_;
    QTreeWidget *users_;
    std::shared_ptr<ProxyLists> lists_;
    std::function<void(const QString &)> showError_;
};

} // namespace zelto::proxy
