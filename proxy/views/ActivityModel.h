#pragma once
// The activity tree: one node per client address seen since the start, in
// the order they first came, and under each the requests of that client that
// are running, each with its user (or its address when there is none), the
// bytes it has relayed each way and its current speed.
//
// It takes started and ended requests from the lists' queue in order, so a
// node is never added after its removal, and a request that started and ended
// between two refreshes is never drawn. Rows hold their request's record;
// nothing refers to a record by its address.

#include "proxy/model/ProxyLists.h"

#include <QAbstractItemModel>
#include <QString>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zelto::proxy {

// RequestHost + " (HTTP) - " + RequestURL: a request node's text.
QString RequestNodeText(const ActiveRequest &request);
// A speed as "0 B/s", "512 B/s", "12.3 kB/s", "118 MB/s" (decimal units, one
// decimal below 100).
QString FormatSpeed(double bytesPerSecond);

class ActivityModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    // A request's speed: the bytes of about this last while.
    static constexpr std::chrono::seconds SpeedWindow{1};

    enum Column
    {
        NodeColumn,
        UserColumn,
        UploadColumn,
        DownloadColumn,
        SpeedColumn,
        ColumnCount
    };

    // Takes the lists' activity from now on (one model per lists).
    explicit ActivityModel(std::shared_ptr<ProxyLists> lists, QObject *parent = nullptr);
    ~ActivityModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // Texts; ImageIndexRole (9 client, 10 request) and its picture in the
    // first column; byte counts and speeds aligned right.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Applies the started and ended requests, then the byte counts; speeds
    // are measured over the refreshes of the last SpeedWindow.
    void Refresh() { Refresh(Clock::now()); }
    void Refresh(Clock::time_point now);

    // The requests the tree shows running, after the last Refresh.
    int RunningRequests() const;
    // The request of a request node; none for a client node.
    RequestPtr Request(const QModelIndex &index) const;
    // Before a view shows the model.
    void SetImages(std::function<QVariant(int index)> images);

private:
    struct RequestRow
    {
        RequestPtr Request;
        QString Text;
        std::array<QString, ColumnCount> Cells; // UserColumn and after
        // Bytes relayed both ways at the refreshes of the last SpeedWindow,
        // and one before it.
        std::deque<std::pair<Clock::time_point, int64_t>> Samples;
    };
    struct ClientRow
    {
        QString Address;
        std::vector<RequestRow> Requests;
    };

    void Apply(const std::vector<ActivityEvent> &events, Clock::time_point now);
    int ClientRowOf(const QString &address, bool create);
    // New texts for a row; true when any changed.
    bool Measure(RequestRow &row, Clock::time_point now);

    std::shared_ptr<ProxyLists> lists_;
    std::vector<ClientRow> clients_;
    std::function<QVariant(int)> images_;
};

} // namespace zelto::proxy
