/*
 * Keeps a two-level tree model of client addresses and their running requests, fed from the lists'
 * activity queue. Refresh drains that queue through Apply, which adds and removes rows between the
 * matching begin and end notifications. Measure then recomputes each row's user, byte and speed
 * texts, and one dataChanged per client covers its changed rows. An index's internal id names its
 * level: 0 for a client node, or the client's row plus one for a request node, so parent() needs
 * no pointers. Client rows are never removed, and activity watching is on for the model's
 * lifetime.
 */
#include "proxy/views/ActivityModel.h"

#include "common/core/Text.h"
#include "proxy/views/ProxyImageIndex.h"

#include <algorithm>
#include <unordered_set>

namespace zelto::proxy {

namespace {

// Internal id of an index: 0 for a client node, the client's row + 1 for a
// request node under it.
constexpr quintptr ClientNode = 0;

QString TrafficText(int64_t bytes)
{
    // trimmed drops any blanks that surround the formatted byte count.
    return ToQString(FormatTraffic(bytes)).trimmed();
}

} // namespace

QString RequestNodeText(const ActiveRequest &request)
{
    return ToQString(request.RequestHost + " (HTTP) - " + request.RequestURL);
}

QString FormatSpeed(double bytesPerSecond)
{
    static const char *const units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    // Negative speeds show as 0 B/s.
    double value = std::max(bytesPerSecond, 0.0);
    std::size_t unit = 0;
    // Divides by 1000 until under 1000 or at GB/s. For example, 12345 B/s becomes 12.345 in kB/s
    // and shows "12.3 kB/s", while 118000000 B/s becomes 118 MB/s. Past the last unit the value
    // keeps growing, as in "5000 GB/s".
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    // B/s never gets a decimal. A value of 99.95 or more gets none, because one decimal would show
    // it as "100.0".
    const int decimals = unit > 0 && value < 99.95 ? 1 : 0;
    return QString::number(value, 'f', decimals) + u' ' + QLatin1String(units[unit]);
}

ActivityModel::ActivityModel(std::shared_ptr<ProxyLists> lists, QObject *parent)
    : QAbstractItemModel(parent), lists_(std::move(lists))
{
    lists_->WatchActivity(true);
}

ActivityModel::~ActivityModel()
{
    lists_->WatchActivity(false);
}

QModelIndex ActivityModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // Top-level rows are clients, and each carries internal id 0.
    if (!parent.isValid())
        return row < int(clients_.size()) ? createIndex(row, column, ClientNode) : QModelIndex();
    if (parent.internalId() != ClientNode || parent.row() >= int(clients_.size()))
        return {};
    const ClientRow &client = clients_[std::size_t(parent.row())];
    // The id records the client's row, e.g. a request under client row 2 gets id 3.
    return row < int(client.Requests.size()) ? createIndex(row, column, quintptr(parent.row()) + 1)
                                             : QModelIndex();
}

QModelIndex ActivityModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == ClientNode)
        return {};
    // Undoes the +1 from index(): id 3 gives client row 2.
    return createIndex(int(child.internalId() - 1), 0, ClientNode);
}

int ActivityModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(clients_.size());
    // Only column 0 of a client node has children; request nodes are leaves.
    if (parent.internalId() != ClientNode || parent.column() != 0)
        return 0;
    return int(clients_[std::size_t(parent.row())].Requests.size());
}

int ActivityModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ActivityModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const bool isClient = index.internalId() == ClientNode;
    // Upload, Download and Speed follow UploadColumn in the enum, so all three are aligned right.
    if (role == Qt::TextAlignmentRole && index.column() >= UploadColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (index.column() == NodeColumn && (role == ImageIndexRole || role == Qt::DecorationRole)) {
        const int image = isClient ? imgClientNode : imgRequestNode;
        if (role == ImageIndexRole)
            return image;
        // Without SetImages there is no picture, only the index.
        return images_ ? images_(image) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return {};
    if (isClient)
        return index.column() == NodeColumn ? clients_[std::size_t(index.row())].Address
                                            : QString();
    const RequestRow &row =
        clients_[std::size_t(index.internalId() - 1)].Requests[std::size_t(index.row())];
    // Cells is indexed by column, and its NodeColumn slot stays empty because the node text is
    // kept in Text.
    return index.column() == NodeColumn ? row.Text : row.Cells[std::size_t(index.column())];
}

QVariant ActivityModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char *const titles[ColumnCount] = {"Request", "User", "Upload", "Download",
                                                    "Speed"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::TextAlignmentRole && section >= UploadColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

int ActivityModel::RunningRequests() const
{
    int running = 0;
    for (const ClientRow &client : clients_)
        running += int(client.Requests.size());
    return running;
}

RequestPtr ActivityModel::Request(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == ClientNode)
        return nullptr;
    return clients_[std::size_t(index.internalId() - 1)].Requests[std::size_t(index.row())].Request;
}

void ActivityModel::SetImages(std::function<QVariant(int index)> images)
{
    images_ = std::move(images);
}

int ActivityModel::ClientRowOf(const QString &address, bool create)
{
    // A linear search by address; rows keep the order in which clients were first seen.
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i].Address == address)
            return int(i);
    if (!create)
        return -1;
    const int row = int(clients_.size());
    beginInsertRows({}, row, row);
    clients_.push_back({address, {}});
    endInsertRows();
    return row;
}

void ActivityModel::Apply(const std::vector<ActivityEvent> &events, Clock::time_point now)
{
    // Requests that end in the same batch as they start are never drawn;
    // their client node still comes at its turn.
    std::unordered_set<const ActiveRequest *> started, passing;
    for (const ActivityEvent &event : events) {
        if (event.What == ActivityEvent::Started)
            started.insert(event.Request.get());
        else if (started.count(event.Request.get()))
            passing.insert(event.Request.get());
    }
    for (const ActivityEvent &event : events) {
        const ActiveRequest &request = *event.Request;
        const bool passes = passing.count(&request) > 0;
        const QString address = ToQString(request.ClientIP);
        if (event.What == ActivityEvent::Started) {
            // The client node is made even for a passing request, so clients still appear in
            // first-seen order.
            const int client = ClientRowOf(address, true);
            if (passes)
                continue;
            std::vector<RequestRow> &rows = clients_[std::size_t(client)].Requests;
            const int row = int(rows.size());
            beginInsertRows(index(client, 0), row, row);
            RequestRow added;
            added.Request = event.Request;
            added.Text = RequestNodeText(request);
            // The first sample has nothing before it, so the new row's speed starts at 0.
            Measure(added, now);
            rows.push_back(std::move(added));
            endInsertRows();
        } else if (!passes) {
            const int client = ClientRowOf(address, false);
            if (client < 0)
                continue; // started before anyone watched
            std::vector<RequestRow> &rows = clients_[std::size_t(client)].Requests;
            const auto found = std::find_if(rows.begin(), rows.end(), [&](const RequestRow &row) {
                return row.Request == event.Request;
            });
            // The client exists but this request has no row, e.g. it started before watching began
            // while another request from the same address did not.
            if (found == rows.end())
                continue;
            const int row = int(found - rows.begin());
            beginRemoveRows(index(client, 0), row, row);
            rows.erase(found);
            endRemoveRows();
        }
    }
}

bool ActivityModel::Measure(RequestRow &row, Clock::time_point now)
{
    const ActiveRequest &request = *row.Request;
    // The counters are atomics read without ordering; a slightly stale value shows up at the next
    // refresh.
    const int64_t up = request.Uploaded.load(std::memory_order_relaxed);
    const int64_t down = request.Downloaded.load(std::memory_order_relaxed);
    auto &samples = row.Samples;
    samples.emplace_back(now, up + down);
    // Drops the oldest sample only while the next one is also at or before the window start, so
    // one sample at or before that start remains. With samples at 0, 0.3 and 0.5 s, now at 1.4 s
    // and a 1 s window, the cut is at 0.4 s: the 0 s sample goes and the speed is measured from
    // 0.3 s.
    while (samples.size() > 1 && samples[1].first <= now - SpeedWindow)
        samples.pop_front();
    const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    // With a single sample the span is zero and the speed shows 0.
    const double speed = seconds > 0 ? double(up + down - samples.front().second) / seconds : 0;
    std::array<QString, ColumnCount> cells;
    cells[UserColumn] =
        ToQString(request.User ? lists_->Fields(request.User).Name : request.ClientIP);
    cells[UploadColumn] = TrafficText(up);
    cells[DownloadColumn] = TrafficText(down);
    cells[SpeedColumn] = FormatSpeed(speed);
    // Unchanged texts return false, so Refresh sends no change signal for this row.
    if (cells == row.Cells)
        return false;
    row.Cells = std::move(cells);
    return true;
}

void ActivityModel::Refresh(Clock::time_point now)
{
    // Rows added by Apply are measured again at the same moment; their texts do not change, so
    // they add nothing to the change ranges.
    Apply(lists_->TakeActivity(), now);
    for (std::size_t client = 0; client < clients_.size(); ++client) {
        std::vector<RequestRow> &rows = clients_[client].Requests;
        // One range per client runs from the first to the last changed row and so also covers the
        // unchanged rows between them.
        int first = -1, last = -1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!Measure(rows[i], now))
                continue;
            if (first < 0)
                first = int(i);
            last = int(i);
        }
        if (first >= 0) {
            const QModelIndex parent = index(int(client), 0);
            // Only the User through Speed columns are reported, because a node's text is set once
            // when its row is added.
            emit dataChanged(index(first, UserColumn, parent), index(last, SpeedColumn, parent));
        }
    }
}

} // namespace zelto::proxy
