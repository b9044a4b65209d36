// The activity tree's model: client nodes in the order they came, their
// running requests under them, taken in order from the lists' queue, and each
// request's user, bytes and speed.
#include "proxy/views/ActivityModel.h"
#include "proxy/views/ProxyImageIndex.h"

#include "tests/proxy/model/ModelTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::proxy;
using namespace std::chrono_literals;

namespace {

// User stays empty unless given, which makes the request anonymous.
RequestPtr MakeRequest(const char *client, const char *host, const char *url, UserPtr user = {})
{
    auto request = std::make_shared<ActiveRequest>();
    request->ClientIP = client;
    request->RequestHost = host;
    request->RequestURL = url;
    request->User = std::move(user);
    return request;
}

// Returns the text in `column` of each request row under the client node at top-level row
// `client`.
QStringList Children(const QAbstractItemModel &model, int client, int column = 0)
{
    QStringList out;
    const QModelIndex parent = model.index(client, 0);
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, column, parent).data().toString();
    return out;
}

class ActivityModelTest : public ::testing::Test
{
protected:
    // Requests reach the model only through the lists. Nothing is drawn until Refresh is called.
    void Start(const RequestPtr &request) { lists->StartRequest(request, {}); }

    std::shared_ptr<ProxyLists> lists = std::make_shared<ProxyLists>();
    ActivityModel model{lists};
    // Refresh is given explicit times, so each step of a second gives the speed a known interval.
    const ActivityModel::Clock::time_point t0 = ActivityModel::Clock::now() + 1s;
};

TEST_F(ActivityModelTest, OneClientNodePerAddressWithItsRunningRequestsUnderIt)
{
    Start(MakeRequest("10.0.0.2", "a.example", "http://a.example/ HTTP/1.1"));
    Start(MakeRequest("10.0.0.3", "a.example", "http://a.example/ HTTP/1.1"));
    Start(MakeRequest("10.0.0.2", "b.example:81", "http://b.example:81/x HTTP/1.0"));
    model.Refresh(t0);

    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "10.0.0.2");
    EXPECT_EQ(model.index(1, 0).data().toString(), "10.0.0.3");
    EXPECT_EQ(Children(model, 0),
              QStringList({"a.example (HTTP) - http://a.example/ HTTP/1.1",
                           "b.example:81 (HTTP) - http://b.example:81/x HTTP/1.0"}));
    EXPECT_EQ(Children(model, 1), QStringList({"a.example (HTTP) - http://a.example/ HTTP/1.1"}));
    EXPECT_EQ(model.index(0, 0).data(ImageIndexRole).toInt(), imgClientNode);
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data(ImageIndexRole).toInt(), imgRequestNode);
    // A child index in column 2 still has the client's column-0 index as its parent.
    EXPECT_EQ(model.parent(model.index(1, 2, model.index(0, 0))), model.index(0, 0));
    EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
    // A client node has no request behind it.
    EXPECT_EQ(model.Request(model.index(0, 0)), nullptr);
}

// twin has the same text as first. Only removing the third row proves the model matches requests
// by object, not by text.
TEST_F(ActivityModelTest, AnEndedRequestsNodeGoesAndItsClientStays)
{
    const RequestPtr first = MakeRequest("10.0.0.2", "a.example", "http://a.example/ HTTP/1.1");
    const RequestPtr other = MakeRequest("10.0.0.2", "c.example", "http://c.example/ HTTP/1.1");
    const RequestPtr twin = MakeRequest("10.0.0.2", "a.example", "http://a.example/ HTTP/1.1");
    for (const RequestPtr &r : {first, other, twin})
        Start(r);
    model.Refresh(t0);
    ASSERT_EQ(model.rowCount(model.index(0, 0)), 3);

    // The node of the request that ended goes, not the first with its text.
    lists->EndRequest(twin);
    model.Refresh(t0 + 1s);
    const QModelIndex client = model.index(0, 0);
    ASSERT_EQ(model.rowCount(client), 2);
    EXPECT_EQ(model.Request(model.index(0, 0, client)), first);
    EXPECT_EQ(model.Request(model.index(1, 0, client)), other);

    lists->EndRequest(first);
    lists->EndRequest(other);
    // One that started before anyone watched ends without a trace.
    lists->EndRequest(MakeRequest("10.9.9.9", "a.example", "x"));
    model.Refresh(t0 + 2s);
    EXPECT_EQ(model.rowCount(client), 0);
    EXPECT_EQ(model.rowCount(), 1); // the client node stays
}

// 1000 requests start and end before a single Refresh, so only `stays` should insert a child row.
TEST_F(ActivityModelTest, RequestsThatCameAndWentBetweenRefreshesAreNeverDrawn)
{
    int requestNodesInserted = 0;
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                     [&](const QModelIndex &parent, int first, int last) {
                         if (parent.isValid())
                             requestNodesInserted += last - first + 1;
                     });
    // A burst of short requests: one refresh takes them all at once.
    for (int i = 0; i < 1000; ++i) {
        const RequestPtr quick = MakeRequest(i % 2 ? "10.0.0.5" : "10.0.0.6", "q", "u");
        Start(quick);
        lists->EndRequest(quick);
    }
    const RequestPtr stays = MakeRequest("10.0.0.6", "s", "u");
    Start(stays);
    model.Refresh(t0);
    EXPECT_EQ(requestNodesInserted, 1);
    // Their clients still got their nodes, in the order they came.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), "10.0.0.6");
    EXPECT_EQ(model.index(1, 0).data().toString(), "10.0.0.5");
    EXPECT_EQ(Children(model, 0), QStringList({"s (HTTP) - u"}));
}

TEST_F(ActivityModelTest, RequestsShowTheirUserBytesAndSpeed)
{
    UserPtr ann = modeltest::MakeUser("10.0.0.2", 0, 0, true, Download);
    ann->Name = "ann";
    lists->AddUser(ann);
    const RequestPtr counted = MakeRequest("10.0.0.2", "a", "u", ann);
    const RequestPtr anonymous = MakeRequest("10.0.0.3", "b", "u");
    Start(counted);
    Start(anonymous);
    model.Refresh(t0);
    EXPECT_EQ(Children(model, 0, ActivityModel::UserColumn), QStringList({"ann"}));
    // An anonymous request shows its client address in the user column.
    EXPECT_EQ(Children(model, 1, ActivityModel::UserColumn), QStringList({"10.0.0.3"}));
    EXPECT_EQ(Children(model, 0, ActivityModel::SpeedColumn), QStringList({"0 B/s"}));

    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, [&] { ++changes; });
    // About 2.5 million bytes move in the second between t0 and t0 + 1s, which shows as 2.5 MB/s.
    lists->CountTraffic(*counted, TrafficDirection::Upload, 1000);
    lists->CountTraffic(*counted, TrafficDirection::Download, 2'499'000);
    model.Refresh(t0 + 1s);
    EXPECT_EQ(Children(model, 0, ActivityModel::UploadColumn), QStringList({"1 000"}));
    EXPECT_EQ(Children(model, 0, ActivityModel::DownloadColumn), QStringList({"2 499 000"}));
    EXPECT_EQ(Children(model, 0, ActivityModel::SpeedColumn), QStringList({"2.5 MB/s"}));
    // Only the counted request's row is announced. The anonymous one had no bytes.
    EXPECT_EQ(changes, 1); // the idle request's row is not announced

    // Quiet for a second: the speed falls to nothing. A renamed user shows
    // the new name.
    UserFields fields = lists->Fields(ann);
    fields.Name = "anna";
    lists->SetFields(ann, fields);
    // No bytes moved between t0 + 1s and t0 + 2s, so the speed falls to 0 B/s. The user column
    // reads the lists' current name.
    model.Refresh(t0 + 2s);
    EXPECT_EQ(Children(model, 0, ActivityModel::SpeedColumn), QStringList({"0 B/s"}));
    EXPECT_EQ(Children(model, 0, ActivityModel::UserColumn), QStringList({"anna"}));
    EXPECT_EQ(model.index(0, ActivityModel::DownloadColumn, model.index(0, 0))
                  .data(Qt::TextAlignmentRole)
                  .toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
}

// FormatSpeed: negative values show as 0. Below 1000 the value is whole bytes. kB keeps one
// decimal until rounding reaches 100: 99949 gives 99.9 and 99950 gives 100. GB is the largest
// unit, so 2.5e12 shows as 2500 GB/s.
TEST(ActivityText, RequestNodeTextAndSpeeds)
{
    ActiveRequest request;
    request.RequestHost = "example.com";
    request.RequestURL = "http://example.com/a HTTP/1.1";
    EXPECT_EQ(RequestNodeText(request), "example.com (HTTP) - http://example.com/a HTTP/1.1");

    const std::pair<double, const char *> speeds[] = {
        {0, "0 B/s"},         {-5, "0 B/s"},        {999, "999 B/s"},      {1000, "1.0 kB/s"},
        {12345, "12.3 kB/s"}, {99949, "99.9 kB/s"}, {99950, "100 kB/s"},   {999499, "999 kB/s"},
        {118e6, "118 MB/s"},  {1.5e9, "1.5 GB/s"},  {2.5e12, "2500 GB/s"},
    };
    for (const auto &[value, text] : speeds)
        EXPECT_EQ(FormatSpeed(value), text) << value;
}

} // namespace
