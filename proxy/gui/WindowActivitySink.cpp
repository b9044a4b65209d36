/*
 * Passes each sink call from a session to the GUI thread through handOver_. Run and RunWatching
 * capture the request by reference, so they rely on the session waiting until the step has run.
 * PostError instead copies the callback and the converted text into its lambda, because the caller
 * goes on at once and the step may run after PostError has returned.
 */
#include "proxy/gui/WindowActivitySink.h"

#include "common/core/Text.h"
#include "proxy/engine/ActivityText.h"
#include "proxy/gui/ProxyView.h"

#include <QDateTime>

namespace zelto::proxy {

WindowActivitySink::WindowActivitySink(QObject *guiContext, QTreeWidget *twActivityStatus,
                                       QTreeWidget *lwUsers, std::shared_ptr<ProxyLists> lists,
                                       std::function<void(const QString &)> showError)
    : handOver_(guiContext), tree_(twActivityStatus), users_(lwUsers), lists_(std::move(lists)),
      showError_(std::move(showError))
{}

void WindowActivitySink::AddActivityNode(const RequestInfo &request)
{
    // The tree node and the record in the shared lists are changed in the same GUI step, so the
    // activity view and the lists change together.
    handOver_.Run([&] {
        proxy::AddActivityNode(tree_, request);
        RecordRequest(*lists_, request, QDateTime::currentDateTime());
    });
}

void WindowActivitySink::RemoveActivityNode(const RequestInfo &request)
{
    handOver_.Run([&] { proxy::RemoveActivityNode(tree_, request); });
}

void WindowActivitySink::ShowUserTraffic(const RequestInfo &request)
{
    handOver_.RunWatching([&] { proxy::ShowUserTraffic(users_, *lists_, request); });
}

void WindowActivitySink::PostError(const std::string &message)
{
    // showError_ is copied rather than this captured, so the posted step uses no member of the
    // sink when it runs.
    handOver_.Post([show = showError_, text = ToQString(message)] { show(text); });
}

void WindowActivitySink::Shutdown()
{
    handOver_.Close();
}

bool WindowActivitySink::Closed() const
{
    return handOver_.Closed();
}

} // namespace zelto::proxy
