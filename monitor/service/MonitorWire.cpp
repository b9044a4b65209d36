/*
 * Turns batches and commands into bytes and back with QDataStream at a pinned format, each record
 * led by its own magic number. Private operators carry a std::string as a length-prefixed byte
 * array, a log entry as fixed-width fields plus raw address bytes, and rows and attempts; PutList
 * and GetList frame a vector with a 32-bit count, and the Optional pair adds a presence flag. Each
 * encoder writes its fields in the order its decoder reads them, so a field must be added on both
 * sides at the same place. Decoders return nullopt on a wrong magic, a stream error, an oversized
 * count or leftover bytes.
 */
#include "monitor/service/MonitorWire.h"

#include <QDataStream>
#include <QIODevice>

namespace zelto::monitor {

namespace {

// Bumped whenever a record's form changes; the handshake's protocol version
// keeps windows of another version out before any record is read.
constexpr quint32 BatchMagic = 0x5a4d4201;   // "ZMB" 1
constexpr quint32 CommandMagic = 0x5a4d4301; // "ZMC" 1
// No list a service sends or takes is longer; a count beyond is damage.
constexpr quint32 MaxCount = 50'000'000;

// fromRawData wraps the string's bytes without copying for the write; the length prefix lets
// embedded zero bytes survive the round trip.
QDataStream &operator<<(QDataStream &out, const std::string &v)
{
    return out << QByteArray::fromRawData(v.data(), qsizetype(v.size()));
}

QDataStream &operator>>(QDataStream &in, std::string &v)
{
    QByteArray raw;
    in >> raw;
    v.assign(raw.constData(), std::size_t(raw.size()));
    return in;
}

QDataStream &operator<<(QDataStream &out, const LogEntry &e)
{
    // The value, port and kind take 8, 2 and 1 bytes; the address follows as raw bytes with no
    // length, read back into an Address of the same size.
    out << qint64(e.Value) << quint16(e.Port) << quint8(e.What);
    out.writeRawData(reinterpret_cast<const char *>(e.Address.data()), int(e.Address.size()));
    return out;
}

QDataStream &operator>>(QDataStream &in, LogEntry &e)
{
    qint64 value = 0;
    quint16 port = 0;
    quint8 what = 0;
    in >> value >> port >> what;
    // A short address read is turned into ReadPastEnd so that it shows in status().
    if (in.readRawData(reinterpret_cast<char *>(e.Address.data()), int(e.Address.size())) !=
        int(e.Address.size()))
        in.setStatus(QDataStream::ReadPastEnd);
    // A kind byte above Text is marked corrupt; the fields are still filled in, and callers go by
    // the status.
    if (what > LogEntry::Text)
        in.setStatus(QDataStream::ReadCorruptData);
    e.Value = value;
    e.Port = port;
    e.What = LogEntry::Kind(what);
    return in;
}

// Ahead of the list templates, which use them.
QDataStream &operator<<(QDataStream &out, const WireRow &row);
QDataStream &operator>>(QDataStream &in, WireRow &row);
QDataStream &operator<<(QDataStream &out, const WireAttempt &a);
QDataStream &operator>>(QDataStream &in, WireAttempt &a);

template <typename T> void PutList(QDataStream &out, const std::vector<T> &list)
{
    out << quint32(list.size());
    for (const T &item : list)
        out << item;
}

template <typename T> bool GetList(QDataStream &in, std::vector<T> &list)
{
    quint32 count = 0;
    in >> count;
    // Checked before list is cleared or anything is read: a failed stream or a count above
    // MaxCount returns false with list untouched.
    if (in.status() != QDataStream::Ok || count > MaxCount)
        return false;
    list.clear();
    // Stopping at the first error keeps a truncated stream from looping through a large count;
    // items read so far stay, but the result is false.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        T item{};
        in >> item;
        list.push_back(std::move(item));
    }
    return in.status() == QDataStream::Ok;
}

template <typename T> void PutOptional(QDataStream &out, const std::optional<std::vector<T>> &v)
{
    out << v.has_value();
    if (v)
        PutList(out, *v);
}

template <typename T> bool GetOptional(QDataStream &in, std::optional<std::vector<T>> &v)
{
    bool has = false;
    in >> has;
    if (!has)
        return in.status() == QDataStream::Ok;
    v.emplace();
    return GetList(in, *v);
}

QDataStream &operator<<(QDataStream &out, const WireRow &row)
{
    // LastConnect goes as a flag plus a value, 0 when absent, so the layout never varies; the
    // reader sets it only when the flag is true.
    out << quint64(row.Id) << qint32(row.LocalPort) << row.LocalAddress << row.State
        << row.LastConnect.has_value() << qint64(row.LastConnect.value_or(0)) << row.RemoteAddress
        << qint32(row.RemotePort) << row.RemotePortShown;
    PutOptional(out, row.Log);
    PutList(out, row.LogTexts);
    return out;
}

QDataStream &operator>>(QDataStream &in, WireRow &row)
{
    quint64 id = 0;
    qint32 port = 0;
    bool hasLast = false;
    qint64 last = 0;
    qint32 remotePort = 0;
    in >> id >> port >> row.LocalAddress >> row.State >> hasLast >> last >> row.RemoteAddress >>
        remotePort >> row.RemotePortShown;
    row.Id = id;
    row.LocalPort = port;
    row.RemotePort = remotePort;
    if (hasLast)
        row.LastConnect = last;
    // A failure in the log or its texts becomes ReadCorruptData, which the enclosing GetList then
    // sees.
    if (!GetOptional(in, row.Log) || !GetList(in, row.LogTexts))
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

QDataStream &operator<<(QDataStream &out, const WireAttempt &a)
{
    return out << quint64(a.Row) << a.Entry;
}

QDataStream &operator>>(QDataStream &in, WireAttempt &a)
{
    quint64 row = 0;
    in >> row >> a.Entry;
    a.Row = row;
    // A text entry is refused here: an attempt has no LogTexts to hold its text.
    if (a.Entry.IsText())
        in.setStatus(QDataStream::ReadCorruptData);
    return in;
}

} // namespace

QByteArray EncodeMonitorBatch(const MonitorBatch &b)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned so that both ends write and read the same QDataStream format.
    out.setVersion(QDataStream::Qt_6_4);
    out << BatchMagic << b.Full << b.Monitoring << quint32(b.Listening)
        << quint64(b.AttemptsSinceStart) << quint64(b.IgnoredSinceStart) << b.Modified
        << b.FileName;
    PutOptional(out, b.Rows);
    PutOptional(out, b.Ignored);
    PutOptional(out, b.IgnoredUnread);
    out << b.Retention.has_value() << b.Retention.value_or(std::string());
    PutList(out, b.Attempts);
    return bytes;
}

std::optional<MonitorBatch> DecodeMonitorBatch(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 listening = 0;
    quint64 attempts = 0, ignored = 0;
    MonitorBatch b;
    in >> magic >> b.Full >> b.Monitoring >> listening >> attempts >> ignored >> b.Modified >>
        b.FileName;
    // The magic is checked only after the fixed fields are read; for a foreign record those values
    // are discarded with the nullopt.
    if (magic != BatchMagic)
        return std::nullopt;
    b.Listening = listening;
    b.AttemptsSinceStart = attempts;
    b.IgnoredSinceStart = ignored;
    bool hasRetention = false;
    std::string retention;
    if (!GetOptional(in, b.Rows) || !GetOptional(in, b.Ignored) ||
        !GetOptional(in, b.IgnoredUnread))
        return std::nullopt;
    in >> hasRetention >> retention;
    if (hasRetention)
        b.Retention = std::move(retention);
    // atEnd rejects trailing bytes, so a record with anything after its attempts is refused rather
    // than partly used.
    if (!GetList(in, b.Attempts) || in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return b;
}

QByteArray EncodeMonitorCommand(const MonitorCommand &c)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << CommandMagic << quint8(c.What) << quint64(c.Row) << qint32(c.LocalPort)
        << c.LocalAddress;
    PutList(out, c.Ignored);
    PutList(out, c.IgnoredUnread);
    out << c.Retention;
    return bytes;
}

std::optional<MonitorCommand> DecodeMonitorCommand(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint8 what = 0;
    quint64 row = 0;
    qint32 port = 0;
    MonitorCommand c;
    in >> magic >> what >> row >> port >> c.LocalAddress;
    // The kind is range-checked against SetRetention, the highest accepted, before the cast, so an
    // unknown command byte is refused.
    if (magic != CommandMagic || what > MonitorCommand::SetRetention)
        return std::nullopt;
    c.What = MonitorCommand::Kind(what);
    c.Row = row;
    c.LocalPort = port;
    if (!GetList(in, c.Ignored) || !GetList(in, c.IgnoredUnread))
        return std::nullopt;
    in >> c.Retention;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return c;
}

} // namespace zelto::monitor
