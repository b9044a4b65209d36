/*
 * Receives a listener's request events and hands each one to the GUI context given at construction
 * through handOver_, where it updates the activity tree, the users list and the request records in
 * the shared lists. Errors reach the showError callback by a post instead. Shutdown closes the
 * hand-over, and Closed reports whether that has happened.
 */
#include "proxy/gui/QtActivitySinkUnit.h"

#include "common/core/TextUnit.h"
#include "proxy/engine/ActivityText.h"
#include "proxy/gui/ProxyViewUnit.h"

#include <QDateTime>

namespace zelto::proxy {

TQtActivitySink::TQtActivitySink(QObject *guiContext, QTreeWidget *twActivityStatus,
                                 QTreeWidget *lwUsers, std::shared_ptr<ProxyLists> lists,
                                 std::function<void(const QString &)> showError)
    : handOver_(guiContext), tree_(twActivityStatus), users_(lwUsers), lists_(std::move(lists)),
      showError_(std::move(showError))
{}

void TQtActivitySink::AddActivityNode(const RequestInfo &request)
{
    handOver_.Run([&] {
        proxy::AddActivityNode(tree_, request);
        RecordRequest(*lists_, request, QDateTime::currentDateTime());
    });
}

void TQtActivitySink::RemoveActivityNode(const RequestInfo &request)
{
    handOver_.Run([&] { proxy::RemoveActivityNode(tree_, request); });
}

void TQtActivitySink::ShowUserTraffic(const RequestInfo &request)
{
    handOver_.RunWatching([&] { proxy::ShowUserTraffic(users_, *lists_, request); });
}

void TQtActivitySink::PostError(const std::string &message)
{
    // The callback and the converted text are copied into the posted lambda, which captures
    // neither this nor the caller's string, so it depends on neither once PostError returns.
    handOver_.Post([show = showError_, text = ToQString(message)] { show(text); });
}

void TQtActivitySink::Shutdown()
{
    handOver_.Close();
}

bool TQtActivitySink::Closed() const
{
    return handOver_.Closed();
}

} // namespace zelto::proxy
