#pragma once
// The service's side of an attached window: carries a ProxyService's lists,
// state and commands over the control channel (Qt Remote Objects). Changes
// go out as batches at the views' pace, never per counted chunk; sessions
// never wait for it, and a window that reads slowly is the control server's
// business (it cuts the connection), never the service's.

#include "proxy/model/ActiveRequest.h"
#include "proxy/service/ControlWire.h"
#include "rep_ProxyControl_merged.h"

#include <QTimer>

#include <map>
#include <memory>
#include <unordered_map>

namespace zelto::proxy {

class ChangePacer;
class ProxyService;

class ProxyPublisher : public ProxyControlSimpleSource
{
    Q_OBJECT
public:
    // `service` must outlive the publisher.
    explicit ProxyPublisher(ProxyService &service, QObject *parent = nullptr);
    ~ProxyPublisher() override;

    QByteArray snapshot() override;
    QString command(QByteArray command) override;
    QByteArray history(quint64 user) override;
    QByteArray save() override;
    QString start() override;
    void stop() override;

private:
    void Push();
    void ShowState();
    ListsBatch Collect(bool full);
    RecordId IdOf(const UserPtr &user);
    RecordId IdOf(const PolicyPtr &entry);
    UserPtr UserOf(RecordId id) const;
    PolicyPtr EntryOf(RecordId id) const;

    ProxyService &service_;
    ChangePacer *pacer_ = nullptr;
    QTimer *stateTimer_ = nullptr;
    RecordId next_ = 1;
    std::unordered_map<const ProxyUser *, RecordId> userIds_;
    std::unordered_map<RecordId, std::weak_ptr<ProxyUser>> users_;
    std::unordered_map<const PolicyEntry *, RecordId> entryIds_;
    std::unordered_map<RecordId, std::weak_ptr<PolicyEntry>> entries_;
    std::unordered_map<const ActiveRequest *, RecordId> requestIds_;
    std::map<RecordId, RequestPtr> running_;
    // What the last batch said, so that the next says only what changed.
    struct SentDays
    {
        std::size_t Count = 0;
        DayTraffic Last;
    };
    std::unordered_map<RecordId, SentDays> sentDays_;
    uint64_t sentEdits_ = ~uint64_t(0);
    uint64_t sentUsage_ = ~uint64_t(0);
    QByteArray sentPolicy_;
    QByteArray sentOptions_;
};

} // namespace zelto::proxy
