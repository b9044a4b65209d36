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
    // are measured since the last refresh.
    void Refresh() { Refresh(Clock::now()); }
    void Refresh(Clock::time_point now);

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
        int64_t Relayed = 0;                    // both ways, at the last refresh
    };
    struct ClientRow
    {
        QString Address;
        std::vector<RequestRow> Requests;
    };

    void Apply(const std::vector<ActivityEvent> &events);
    int ClientRowOf(const QString &address, bool create);
    // New texts for a row; true when any changed.
    bool Measure(RequestRow &row, double seconds);

    std::shared_ptr<ProxyLists> lists_;
    std::vector<ClientRow> clients_;
    Clock::time_point lastRefresh_;
    std::function<QVariant(int)> images_;
};

} // namespace zelto::proxy
