// The records an attached window and zelto-idsd exchange: what goes in comes
// out, and bytes cut short or changed are refused, never half read.
#include "monitor/service/MonitorWire.h"

#include <gtest/gtest.h>

namespace {

using namespace zelto::monitor;

// Fills the flags, one row with a two-entry log, both ignore lists, retention and an attempt, so
// the round trip below also passes through the optional parts.
MonitorBatch SampleBatch()
{
    MonitorBatch batch;
    batch.Full = true;
    batch.Monitoring = true;
    batch.Listening = 1;
    batch.AttemptsSinceStart = 7;
    batch.Modified = true;
    batch.FileName = "/var/lib/zelto-ids/monitor.zids";
    WireRow row;
    row.Id = 3;
    row.LocalPort = 8080;
    row.LocalAddress = "127.0.0.1";
    row.State = "Listening";
    row.LastConnect = 1'800'000'000'000;
    row.RemoteAddress = "127.0.0.9";
    row.RemotePort = 5000;
    row.RemotePortShown = true;
    LogEntry attempt;
    attempt.Value = 1'800'000'000;
    attempt.Address = {127, 0, 0, 9};
    attempt.Port = 5000;
    LogEntry text;
    text.What = LogEntry::Text;
    row.Log = std::vector<LogEntry>{attempt, text};
    row.LogTexts = {"a line kept as it was"};
    batch.Rows = std::vector<WireRow>{row};
    batch.Ignored = std::vector<std::string>{"10.0.0.0/8"};
    batch.IgnoredUnread = std::vector<std::string>{"not an address"};
    batch.Retention = "days 30";
    // Pairs row id 3 with the same attempt as the row's log; its port, 5000, is checked again
    // after decoding.
    batch.Attempts = {{3, attempt}};
    return batch;
}

TEST(MonitorWire, ABatchComesOutAsItWentInAndDamageIsRefused)
{
    const QByteArray bytes = EncodeMonitorBatch(SampleBatch());
    const std::optional<MonitorBatch> read = DecodeMonitorBatch(bytes);
    ASSERT_TRUE(read);
    // Encoding the decoded batch again must give the same bytes, so every field the encoder writes
    // has to survive decoding, without the test naming each one.
    EXPECT_EQ(EncodeMonitorBatch(*read), bytes);
    ASSERT_TRUE(read->Rows && read->Rows->size() == 1);
    EXPECT_EQ((*read->Rows)[0].LogTexts.at(0), "a line kept as it was");
    EXPECT_EQ(read->Attempts.at(0).Entry.Port, 5000);

    // Every strict prefix is refused, from empty up to one byte short: a 100-byte encoding gives
    // 100 decodes of 0 to 99 bytes.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeMonitorBatch(bytes.left(cut))) << "cut at " << cut;
    // One trailing byte more is refused too, so the input must end exactly where the record ends.
    EXPECT_FALSE(DecodeMonitorBatch(bytes + '\0'));
    // An attempt that says it is a text line is no attempt.
    MonitorBatch textAttempt;
    // Encoding writes this entry, but decoding rejects it.
    textAttempt.Attempts = {{1, LogEntry{0, {}, 0, LogEntry::Text}}};
    EXPECT_FALSE(DecodeMonitorBatch(EncodeMonitorBatch(textAttempt)));
}

TEST(MonitorWire, ACommandComesOutAsItWentInAndDamageIsRefused)
{
    MonitorCommand command;
    command.What = MonitorCommand::SetIgnored;
    command.Row = 9;
    command.Ignored = {"192.168.1.0/24", "::1"};
    command.IgnoredUnread = {"x"};
    const QByteArray bytes = EncodeMonitorCommand(command);
    const std::optional<MonitorCommand> read = DecodeMonitorCommand(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(EncodeMonitorCommand(*read), bytes);
    for (qsizetype cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(DecodeMonitorCommand(bytes.left(cut))) << "cut at " << cut;
    // A command kind nobody knows.
    QByteArray unknown = bytes;
    // Offset 4 is where this test expects the command kind in the encoding; if the layout moves
    // it, this check changes another field instead.
    unknown[4] = char(0x7f);
    EXPECT_FALSE(DecodeMonitorCommand(unknown));
}

} // namespace
