#pragma once
// The window's side of an attached port monitor service: a copy of the
// service's project (a MonitorService that never listens) that follows the
// batches the service pushes, which the window's list, log, chart and
// sources views read as they read a project of their own; and the commands,
// which go to the service, whose changes then come back with the next
// batch. Attaches again by itself when the service comes back.

#include "common/control/ServiceLink.h"
#include "monitor/service/MonitorWire.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QRemoteObjectNode;
class QRemoteObjectPendingCall;
class MonitorControlReplica;

namespace zelto::monitor {

class IgnoreList;
class MonitorService;
struct LogRetention;

class MonitorMirror : public QObject
{
    Q_OBJECT
public:
    using Link = ServiceLink::State;

    explicit MonitorMirror(const QString &socketPath, QObject *parent = nullptr);
    ~MonitorMirror() override;

    // Starts attaching; LinkChanged tells how it went.
    void Attach();
    Link State() const { return link_->Current(); }
    QString LinkText() const { return link_->Text(); }
    const QString &SocketPath() const { return socketPath_; }

    // The copy: read it, never change it (its changes come from the service).
    MonitorService &Copy() { return *copy_; }
    bool Monitoring() const { return link_->IsAttached() && state_.Monitoring; }
    std::size_t ListeningCount() const { return state_.Listening; }
    uint64_t AttemptsSinceStart() const { return state_.AttemptsSinceStart; }
    uint64_t IgnoredSinceStart() const { return state_.IgnoredSinceStart; }
    // The row's state as the service says it: "Listening", why not, or none.
    std::string StateText(std::size_t row) const;

    // Commands to the service. Their effects come back with a batch; a
    // failure comes as CommandFailed (nothing is lost without a word).
    void AddRow(int32_t localPort, const std::string &localAddress);
    void EditRow(std::size_t row, int32_t localPort, const std::string &localAddress);
    void RemoveRow(std::size_t row);
    void SetIgnored(const IgnoreList &ignored);
    void SetRetention(const LogRetention &retention);
    // `done` gets "" when every row listens, otherwise what did not.
    void Start(std::function<void(const QString &failure)> done);
    void Stop();
    // `done` gets "" when the service wrote its project, otherwise why not.
    void Save(std::function<void(const QString &failure)> done);

signals:
    // The link changed (State, LinkText).
    void LinkChanged();
    // Monitoring, the counts or a row's state changed.
    void StateChanged();
    void CommandFailed(const QString &text);

private:
    void Attached(QRemoteObjectNode *node);
    void Apply(const MonitorBatch &batch);
    void ApplyRows(const std::vector<WireRow> &rows);
    bool Sendable();
    void Send(const MonitorCommand &command);
    void WhenAnswered(QRemoteObjectPendingCall call,
                      std::function<void(const QVariant &value)> answered);

    QString socketPath_;
    ServiceLink *link_ = nullptr;
    std::unique_ptr<MonitorControlReplica> replica_;
    MonitorService *copy_ = nullptr;
    MonitorBatch state_;
    // The service's row numbers and states, in list order.
    std::vector<RowId> ids_;
    std::vector<std::string> states_;
};

} // namespace zelto::monitor
