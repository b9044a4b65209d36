// The records that cross the control socket, and the pace the service sends
// them at. The decoders read bytes from another process: whatever they are
// given, they return the records sent or nothing, never a guess.
#include "proxy/service/ProxyPublisher.h"
#include "proxy/service/ControlWire.h"
#include "proxy/service/ProxyService.h"
#include "tests/proxy/engine/LoopbackServer.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace zelto::proxy;
using testsupport::WaitUntil;

// Sets every optional part of a batch: a user with a field kept unread and two days of traffic, a
// policy entry, rules, options, and one request that is started, running and ended. The round trip
// and the cutting loop below then reach each kind of record.
ListsBatch SampleBatch()
{
    ListsBatch batch;
    batch.Full = true;
    WireUser user;
    user.Id = 7;
    user.Account.Name = "ann";
    user.Account.IP = "10.0.0.0/24";
    // 5 << 20 is 5 242 880 bytes.
    user.Account.MaxTraffic = 5 << 20;
    user.Account.CurrentTraffic = 1234;
    user.Account.Period = {PeriodKind::Month, 15};
    user.Account.PeriodStart = QDate(2026, 11, 15);
    user.Account.Unread = {{"MAX_TRAFFIC", "abc"}};
    user.Days = std::vector<DayTraffic>{{QDate(2026, 12, 13), 10, 20}, {QDate(2026, 12, 14), 1, 2}};
    batch.Users = std::vector<WireUser>{user};
    batch.Policy = std::vector<WireEntry>{{9, {"example.org", "Drop", DropRequest, true}}};
    batch.Rules = PolicyRules{PolicyMode::AllowOnlyMatching, {443, 8443}};
    ProxyOptions options;
    options.LocalPort = "3128";
    options.AccessLogRotation = LogRotation::Daily;
    batch.Options = options;
    batch.Started = {{11, "10.0.0.5", "example.org", "http://example.org/ HTTP/1.1", 7}};
    batch.Running = {{11, 100, 2000}};
    batch.Ended = {11};
    return batch;
}

// Re-encoding the decoded batch and comparing bytes checks every field at once. The checks after
// it name the nested optional and vector fields so that a failure says which one differs.
TEST(ControlWire, EveryRecordComesBackAsSent)
{
    const ListsBatch sent = SampleBatch();
    const std::optional<ListsBatch> got = DecodeBatch(EncodeBatch(sent));
    ASSERT_TRUE(got);
    EXPECT_EQ(EncodeBatch(*got), EncodeBatch(sent));
    ASSERT_TRUE(got->Users && got->Users->size() == 1);
    EXPECT_EQ((*got->Users)[0].Account.Unread, sent.Users->front().Account.Unread);
    EXPECT_EQ(*(*got->Users)[0].Days, *sent.Users->front().Days);
    EXPECT_EQ(got->Rules->TunnelPorts, (std::vector<uint16_t>{443, 8443}));
    EXPECT_EQ(got->Options->AccessLogRotation, LogRotation::Daily);

    // Commands take the same round trip: a SetFields command carrying a field still unread must
    // re-encode to the same bytes.
    ListCommand command;
    command.What = ListCommand::SetFields;
    command.Id = 7;
    command.Fields = {"bob", "::1", 1, UploadDownload, false, {PeriodKind::Week, 1}};
    command.StillUnread = {{"PERIOD", "Fortnight"}};
    const auto back = DecodeCommand(EncodeCommand(command));
    ASSERT_TRUE(back);
    EXPECT_EQ(EncodeCommand(*back), EncodeCommand(command));

    // A history entry with a time and a line of plain text must both decode to a history equal to
    // the one sent.
    UrlHistory history;
    history.Append(zelto::LocalSecondsAt(QDate(2026, 12, 14), QTime(9, 30)), "a.example",
                   "http://a.example/ HTTP/1.1");
    history.AppendText("a line kept as it was written");
    const auto lines = DecodeHistory(EncodeHistory(history));
    ASSERT_TRUE(lines);
    EXPECT_TRUE(*lines == history);
}

// Cut short, a byte changed in the counts, garbage, or a count larger than
// the bytes could hold: each decoder refuses.
TEST(ControlWire, DamagedBytesAreRefused)
{
    const QByteArray batch = EncodeBatch(SampleBatch());
    ListCommand add;
    add.What = ListCommand::AddUser;
    const QByteArray command = EncodeCommand(add);
    // Every seventh length of the batch and every length of the shorter command are tried. Cut 0
    // is the empty input, which must also be refused.
    for (int cut = 0; cut < batch.size(); cut += 7)
        EXPECT_FALSE(DecodeBatch(batch.left(cut))) << cut;
    for (int cut = 0; cut < command.size(); ++cut)
        EXPECT_FALSE(DecodeCommand(command.left(cut))) << cut;
    // One byte more than was encoded is refused, so a decoder has to use up exactly the bytes it
    // was given.
    EXPECT_FALSE(DecodeBatch(batch + "x"));
    EXPECT_FALSE(DecodeBatch(QByteArray(64 << 10, '\xff')));
    EXPECT_FALSE(DecodeHistory(QByteArray::fromHex("5a505701ffffffff")));
    // KindCount is written into byte 4 of the encoded command, and the decoder must then refuse it
    // as an unknown kind.
    QByteArray unknownKind = command;
    unknownKind[4] = char(ListCommand::KindCount);
    EXPECT_FALSE(DecodeCommand(unknownKind));
    EXPECT_FALSE(DecodeFileResult(QByteArray("not a result")));
}

// However fast requests come, windows get at most about ten batches a
// second, and every request reaches them.
TEST(ProxyPublisher, BatchesFollowTheViewsPaceAndCarryEveryRequest)
{
    QTemporaryDir state;
    // Port "0" lets the system choose a free port, which is read back through ListeningPort.
    // Autosave and the access log are turned off.
    ProxyService service({}, OptionsPlace{state.filePath("options.ini")});
    ProxyOptions options;
    options.LocalPort = "0";
    options.AccessLogOn = false;
    options.AutoSaveMinutes = 0;
    service.SetOptions(options);
    ProxyPublisher publisher(service);
    int batches = 0;
    std::size_t started = 0, ended = 0;
    // Every batch the publisher sends must decode. The Started and Ended records are added up over
    // all batches so they can be compared with the number of requests.
    QObject::connect(&publisher, &ProxyPublisher::changed, [&](const QByteArray &bytes) {
        const std::optional<ListsBatch> batch = DecodeBatch(bytes);
        ASSERT_TRUE(batch);
        ++batches;
        started += batch->Started.size();
        ended += batch->Ended.size();
    });
    // The test expects a false result from Start and then waits for a port, since the port is
    // unknown until ListeningPort turns non-zero.
    ASSERT_FALSE(service.Start());
    ASSERT_TRUE(WaitUntil([&] { return service.ListeningPort() != 0; }));

    enginetest::LoopbackServer origin("hello");
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    // One request at a time: connect, send, read until the end, close, count. The loop runs until
    // the main thread sets stop.
    std::thread client([&] {
        while (!stop) {
            const int fd = testsupport::ConnectLoopback(service.ListeningPort());
            testsupport::SendText(fd, testsupport::GetRequest(origin.Port(), "/"));
            testsupport::ReadToEnd(fd);
            ::close(fd);
            ++requests;
        }
    });
    const auto began = std::chrono::steady_clock::now();
    WaitUntil([&] { return requests >= 200; }, 20000);
    stop = true;
    client.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The count is taken before the last batches arrive. The ones that come after the load stops
    // do not count against the pace.
    const int sentWhileBusy = batches;
    EXPECT_TRUE(WaitUntil([&] { return ended == std::size_t(requests.load()); }));
    EXPECT_EQ(started, std::size_t(requests.load()));
    // For example, 3.0 seconds of load allows at most int(30) + 2 = 32 batches.
    EXPECT_LE(sentWhileBusy, int(seconds * 10) + 2) << requests << " requests in " << seconds;
    // Fewer batches than requests shows that several requests share one batch.
    EXPECT_LT(sentWhileBusy, requests);
}

} // namespace
