#pragma once
// The service's side of an attached window: carries a MonitorService's rows,
// their states and counts, its ignore list and retention, and each attempt
// over the control channel (Qt Remote Objects), and carries out the window's
// commands. Changes go out as batches at most about ten times a second, never
// one message per attempt; a window that reads slowly is the control
// server's business (it cuts the connection), never the service's.

#include "monitor/service/MonitorWire.h"
#include "rep_MonitorControl_merged.h"

#include <QTimer>

#include <cstdint>
#include <vector>

namespace zelto::monitor {

class MonitorService;

class MonitorPublisher : public MonitorControlSimpleSource
{
    Q_OBJECT
public:
    // How long changes gather before a batch goes out.
    static constexpr int BatchIntervalMs = 100;

    // `service` must outlive the publisher.
    explicit MonitorPublisher(MonitorService &service, QObject *parent = nullptr);

    QByteArray snapshot() override;
    QString command(QByteArray command) override;
    QString start() override;
    void stop() override;
    QString save() override;

private:
    void Schedule();
    void Push();
    MonitorBatch Collect(bool full);
    std::vector<WireRow> Rows(bool withLogs);
    std::optional<std::size_t> IndexOf(RowId id) const;

    MonitorService &service_;
    QTimer *pacer_ = nullptr;
    // The rows' numbers, in list order.
    std::vector<RowId> ids_;
    RowId next_ = 1;
    // Rows added since the last batch: their logs go with them.
    std::vector<RowId> fresh_;
    std::vector<WireAttempt> attempts_;
    bool rowsChanged_ = false;
    bool ignoredChanged_ = false;
    bool retentionChanged_ = false;
    // The row states the last batch said.
    std::vector<std::string> sentStates_;
};

} // namespace zelto::monitor
