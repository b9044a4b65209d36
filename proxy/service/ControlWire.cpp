/*
 * Turns the control socket's records into bytes and back, through a QDataStream pinned to one
 * format version. Writer and Reader wrap the stream so each field travels as a fixed-width
 * integer, a length-prefixed byte string or a Julian day number. Every record opens with
 * WireMagic. Each Put has a Get that reads the same fields in the same order, so a change to one
 * must be made to the other. The decoders check counts, enum values read from the wire and option
 * bounds as they go. They refuse a record that fails a read or leaves bytes unread, giving no
 * value rather than a partly filled one.
 */
#include "proxy/service/ControlWire.h"

#include <QDataStream>
#include <QIODevice>

#include <chrono>
#include <limits>

namespace zelto::proxy {

namespace {

// Bumped whenever a record's form changes; the handshake's protocol version
// keeps windows of another version out before any record is read.
constexpr quint32 WireMagic = 0x5a505701; // "ZPW" 1
// No list a service sends or takes is longer; a count beyond is damage.
constexpr quint32 MaxCount = 50'000'000;

class Writer
{
public:
    // Setting the same stream version on both sides keeps the byte form of Qt types such as
    // QString identical for writer and reader.
    Writer() : stream_(&bytes_, QIODevice::WriteOnly) { stream_.setVersion(QDataStream::Qt_6_4); }
    // Moves the buffer out, so call it once, after the last field is written.
    QByteArray Take() { return std::move(bytes_); }

    Writer &operator<<(bool v) { return Put(v); }
    Writer &operator<<(uint8_t v) { return Put(quint8(v)); }
    Writer &operator<<(int32_t v) { return Put(qint32(v)); }
    Writer &operator<<(uint32_t v) { return Put(quint32(v)); }
    Writer &operator<<(int64_t v) { return Put(qint64(v)); }
    Writer &operator<<(uint64_t v) { return Put(quint64(v)); }
    Writer &operator<<(const std::string &v)
    {
        // Goes out as a QByteArray: a length prefix, then the raw bytes with no text encoding
        // applied. The Reader's std::string overload takes it back byte for byte.
        stream_ << QByteArray::fromRawData(v.data(), qsizetype(v.size()));
        return *this;
    }
    Writer &operator<<(std::string_view v) { return *this << std::string(v); }
    Writer &operator<<(const QString &v) { return Put(v); }
    // An invalid date is sent as INT64_MIN, a marker the Reader turns back into an invalid QDate
    // instead of passing it to fromJulianDay.
    Writer &operator<<(QDate v) { return Put(qint64(v.isValid() ? v.toJulianDay() : INT64_MIN)); }

private:
    template <typename T> Writer &Put(const T &v)
    {
        stream_ << v;
        return *this;
    }
    QByteArray bytes_;
    QDataStream stream_;
};

class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : stream_(bytes)
    {
        stream_.setVersion(QDataStream::Qt_6_4);
    }
    // Once a read comes up short or damaged, the status stays off Ok. A run of reads can therefore
    // be checked once at its end.
    bool Ok() const { return stream_.status() == QDataStream::Ok; }
    bool AtEnd() const { return stream_.atEnd(); }

    Reader &operator>>(bool &v) { return Get(v); }
    Reader &operator>>(uint8_t &v) { return Get<quint8>(v); }
    Reader &operator>>(int32_t &v) { return Get<qint32>(v); }
    Reader &operator>>(uint32_t &v) { return Get<quint32>(v); }
    Reader &operator>>(int64_t &v) { return Get<qint64>(v); }
    Reader &operator>>(uint64_t &v) { return Get<quint64>(v); }
    Reader &operator>>(std::string &v)
    {
        QByteArray raw;
        stream_ >> raw;
        v.assign(raw.constData(), std::size_t(raw.size()));
        return *this;
    }
    Reader &operator>>(QString &v)
    {
        stream_ >> v;
        return *this;
    }
    Reader &operator>>(QDate &v)
    {
        qint64 day = 0;
        stream_ >> day;
        v = day == INT64_MIN ? QDate() : QDate::fromJulianDay(day);
        return *this;
    }
    // A count that the bytes left could hold at all.
    bool Count(quint32 &n)
    {
        stream_ >> n;
        // Every element of every list sent here takes at least one byte, so a count above the
        // bytes left (say 1000 with 10 to go) cannot be real. Marking the stream corrupt also
        // fails every later Ok() check.
        if (n > MaxCount || qint64(n) > stream_.device()->bytesAvailable())
            stream_.setStatus(QDataStream::ReadCorruptData);
        return Ok();
    }

private:
    // Reads exactly the wire width first and converts afterwards, so the bytes consumed never
    // depend on the width of T.
    template <typename Wire, typename T> Reader &Get(T &v)
    {
        Wire w{};
        stream_ >> w;
        v = T(w);
        return *this;
    }
    Reader &Get(bool &v)
    {
        stream_ >> v;
        return *this;
    }
    QDataStream stream_;
};

void Put(Writer &w, const UserPeriod &p)
{
    w << int32_t(p.Kind) << int32_t(p.MonthDay);
}

bool Get(Reader &r, UserPeriod &p)
{
    int32_t kind = 0, day = 0;
    r >> kind >> day;
    // The kind is range-checked while still an int, so an out-of-range value is refused before it
    // is cast to PeriodKind.
    if (kind < int32_t(PeriodKind::None) || kind > int32_t(PeriodKind::Month))
        return false;
    p.Kind = PeriodKind(kind);
    p.MonthDay = day;
    return r.Ok();
}

void Put(Writer &w, const std::vector<UnreadValue> &values)
{
    w << uint32_t(values.size());
    for (const UnreadValue &v : values)
        w << v.Tag << v.Text;
}

bool Get(Reader &r, std::vector<UnreadValue> &values)
{
    quint32 n = 0;
    if (!r.Count(n))
        return false;
    // Count has already bounded n by MaxCount and by the bytes received, so this resize cannot
    // grow from a damaged count.
    values.resize(n);
    for (UnreadValue &v : values)
        r >> v.Tag >> v.Text;
    return r.Ok();
}

void Put(Writer &w, const UserAccount &a)
{
    w << a.Name << a.IP << a.MaxTraffic << a.TrafficType << a.CurrentTraffic << a.Enabled;
    Put(w, a.Period);
    w << a.PeriodStart;
    Put(w, a.Unread);
}

bool Get(Reader &r, UserAccount &a)
{
    r >> a.Name >> a.IP >> a.MaxTraffic >> a.TrafficType >> a.CurrentTraffic >> a.Enabled;
    // The && chain stops at the first failing part, so a bad period leaves the rest unread and the
    // caller sees false.
    return Get(r, a.Period) && (r >> a.PeriodStart).Ok() && Get(r, a.Unread);
}

void Put(Writer &w, const UserFields &f)
{
    w << f.Name << f.IP << f.MaxTraffic << f.TrafficType << f.Enabled;
    Put(w, f.Period);
}

bool Get(Reader &r, UserFields &f)
{
    r >> f.Name >> f.IP >> f.MaxTraffic >> f.TrafficType >> f.Enabled;
    return Get(r, f.Period);
}

void Put(Writer &w, const PolicyEntry &e)
{
    w << e.URL << e.Action << e.ActionIndex << e.HostOnly;
}

bool Get(Reader &r, PolicyEntry &e)
{
    r >> e.URL >> e.Action >> e.ActionIndex >> e.HostOnly;
    return r.Ok();
}

void Put(Writer &w, const ProxyOptions &o)
{
    w << o.LocalPort << o.OuterPort << o.OuterAddr << o.Autostart << int32_t(o.HistoryDays)
      << int32_t(o.AutoSaveMinutes) << o.TunnelPorts << o.AllowOnlyMatching << o.AccessLogOn
      << o.AccessLogPath << int32_t(o.AccessLogRotation) << int32_t(o.AccessLogMaxMB)
      << int32_t(o.AccessLogKeep) << o.AccessLogToSystemLog << o.ListenOn;
}

bool Get(Reader &r, ProxyOptions &o)
{
    int32_t rotation = 0;
    r >> o.LocalPort >> o.OuterPort >> o.OuterAddr >> o.Autostart >> o.HistoryDays >>
        o.AutoSaveMinutes >> o.TunnelPorts >> o.AllowOnlyMatching >> o.AccessLogOn >>
        o.AccessLogPath >> rotation >> o.AccessLogMaxMB >> o.AccessLogKeep >>
        o.AccessLogToSystemLog >> o.ListenOn;
    // Rotation is read into a plain int and checked against the enum's ends before it becomes a
    // LogRotation.
    if (rotation < int32_t(LogRotation::None) || rotation > int32_t(LogRotation::Daily))
        return false;
    o.AccessLogRotation = LogRotation(rotation);
    // The same bounds a stored option is held to.
    return r.Ok() && o.HistoryDays >= 0 && o.HistoryDays <= MaxHistoryDays &&
           o.AutoSaveMinutes >= 0 && o.AutoSaveMinutes <= MaxAutoSaveMinutes &&
           o.AccessLogMaxMB >= 1 && o.AccessLogMaxMB <= MaxAccessLogMB && o.AccessLogKeep >= 1 &&
           o.AccessLogKeep <= MaxAccessLogKeep;
}

void Put(Writer &w, const std::vector<DayTraffic> &days)
{
    w << uint32_t(days.size());
    for (const DayTraffic &d : days)
        w << d.Date << d.Upload << d.Download;
}

bool Get(Reader &r, std::vector<DayTraffic> &days)
{
    quint32 n = 0;
    if (!r.Count(n))
        return false;
    days.resize(n);
    for (DayTraffic &d : days)
        r >> d.Date >> d.Upload >> d.Download;
    return r.Ok();
}

} // namespace

// The layout is the magic number and Full, then each optional part as a presence flag followed by
// its contents. The three request lists follow, each as a count then its elements. DecodeBatch
// reads in exactly this order.
QByteArray EncodeBatch(const ListsBatch &batch)
{
    Writer w;
    w << uint32_t(WireMagic) << batch.Full << bool(batch.Users);
    if (batch.Users) {
        w << uint32_t(batch.Users->size());
        for (const WireUser &u : *batch.Users) {
            w << u.Id;
            Put(w, u.Account);
            // The days flag comes before TailOnly and the days, so a user whose days did not
            // change costs two bools and no list.
            w << bool(u.Days) << u.TailOnly;
            if (u.Days)
                Put(w, *u.Days);
        }
    }
    w << bool(batch.Policy);
    if (batch.Policy) {
        w << uint32_t(batch.Policy->size());
        for (const WireEntry &e : *batch.Policy) {
            w << e.Id;
            Put(w, e.Value);
        }
    }
    w << bool(batch.Rules);
    if (batch.Rules) {
        w << int32_t(batch.Rules->Mode) << uint32_t(batch.Rules->TunnelPorts.size());
        // Ports are widened to 32 bits on the wire. DecodeBatch refuses 0 and anything above 65535
        // before narrowing them back.
        for (uint16_t port : batch.Rules->TunnelPorts)
            w << uint32_t(port);
    }
    w << bool(batch.Options);
    if (batch.Options)
        Put(w, *batch.Options);
    w << uint32_t(batch.Started.size());
    for (const WireRequest &q : batch.Started)
        w << q.Id << q.ClientIP << q.Host << q.URL << q.User;
    w << uint32_t(batch.Ended.size());
    for (RecordId id : batch.Ended)
        w << id;
    w << uint32_t(batch.Running.size());
    for (const WireBytes &b : batch.Running)
        w << b.Id << b.Uploaded << b.Downloaded;
    return w.Take();
}

std::optional<ListsBatch> DecodeBatch(const QByteArray &bytes)
{
    Reader r(bytes);
    ListsBatch batch;
    uint32_t magic = 0;
    bool has = false;
    // The same has flag is reused for each optional part in turn.
    r >> magic >> batch.Full >> has;
    if (!r.Ok() || magic != WireMagic)
        return std::nullopt;
    quint32 n = 0;
    if (has) {
        if (!r.Count(n))
            return std::nullopt;
        // emplace(n) builds n default users, which the loop then fills in place.
        batch.Users.emplace(n);
        for (WireUser &u : *batch.Users) {
            bool days = false;
            r >> u.Id;
            if (!Get(r, u.Account) || !(r >> days >> u.TailOnly).Ok())
                return std::nullopt;
            // Days are read only when their flag was set. Otherwise the optional stays empty,
            // which means the days did not change.
            if (days && !Get(r, u.Days.emplace()))
                return std::nullopt;
        }
    }
    r >> has;
    if (has) {
        if (!r.Count(n))
            return std::nullopt;
        batch.Policy.emplace(n);
        for (WireEntry &e : *batch.Policy)
            if (!(r >> e.Id).Ok() || !Get(r, e.Value))
                return std::nullopt;
    }
    r >> has;
    if (has) {
        int32_t mode = 0;
        r >> mode;
        if (!r.Count(n) || (mode != int32_t(PolicyMode::BlockMatching) &&
                            mode != int32_t(PolicyMode::AllowOnlyMatching)))
            return std::nullopt;
        PolicyRules rules;
        rules.Mode = PolicyMode(mode);
        // PolicyRules starts with DefaultTunnelPort in its list. Clearing it makes the decoded
        // list exactly the ports sent, an empty list included.
        rules.TunnelPorts.clear();
        for (quint32 i = 0; i < n; ++i) {
            uint32_t port = 0;
            r >> port;
            if (port == 0 || port > 65535)
                return std::nullopt;
            rules.TunnelPorts.push_back(uint16_t(port));
        }
        batch.Rules = std::move(rules);
    }
    r >> has;
    if (has && !Get(r, batch.Options.emplace()))
        return std::nullopt;
    if (!r.Count(n))
        return std::nullopt;
    batch.Started.resize(n);
    // There is no check per request: a short read sets the stream status, and the final Ok()
    // catches it.
    for (WireRequest &q : batch.Started)
        r >> q.Id >> q.ClientIP >> q.Host >> q.URL >> q.User;
    if (!r.Count(n))
        return std::nullopt;
    batch.Ended.resize(n);
    for (RecordId &id : batch.Ended)
        r >> id;
    if (!r.Count(n))
        return std::nullopt;
    batch.Running.resize(n);
    for (WireBytes &b : batch.Running)
        r >> b.Id >> b.Uploaded >> b.Downloaded;
    // Bytes left after the last list mean the record is not the expected shape, so the whole batch
    // is refused.
    if (!r.Ok() || !r.AtEnd())
        return std::nullopt;
    return batch;
}

QByteArray EncodeCommand(const ListCommand &command)
{
    Writer w;
    // Every field is written whatever the kind, so one fixed layout serves all commands and the
    // decoder never branches on What.
    w << uint32_t(WireMagic) << uint8_t(command.What) << command.Id;
    Put(w, command.Fields);
    Put(w, command.StillUnread);
    Put(w, command.Entry);
    Put(w, command.Options);
    return w.Take();
}

std::optional<ListCommand> DecodeCommand(const QByteArray &bytes)
{
    Reader r(bytes);
    ListCommand command;
    uint32_t magic = 0;
    uint8_t what = 0;
    r >> magic >> what >> command.Id;
    // What is compared with KindCount while still a byte, so only a listed kind is cast to Kind.
    if (!r.Ok() || magic != WireMagic || what >= ListCommand::KindCount)
        return std::nullopt;
    command.What = ListCommand::Kind(what);
    if (!Get(r, command.Fields) || !Get(r, command.StillUnread) || !Get(r, command.Entry) ||
        !Get(r, command.Options) || !r.AtEnd())
        return std::nullopt;
    return command;
}

QByteArray EncodeHistory(const UrlHistory &history)
{
    Writer w;
    w << uint32_t(WireMagic) << uint32_t(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) {
        const HistoryEntry line = history[i];
        // A dated line sends its time as its time point's tick count since the epoch, which
        // DecodeHistory reads back as seconds. An undated line sends 0 there, and the decoder
        // ignores it.
        w << bool(line.When) << int64_t(line.When ? line.When->time_since_epoch().count() : 0)
          << line.Host << line.URL;
    }
    return w.Take();
}

std::optional<UrlHistory> DecodeHistory(const QByteArray &bytes)
{
    Reader r(bytes);
    uint32_t magic = 0;
    quint32 n = 0;
    r >> magic;
    if (!r.Ok() || magic != WireMagic || !r.Count(n))
        return std::nullopt;
    UrlHistory history;
    // Both strings are reused across lines; each read replaces what the previous line left in
    // them.
    std::string host, url;
    for (quint32 i = 0; i < n; ++i) {
        bool dated = false;
        int64_t seconds = 0;
        r >> dated >> seconds >> host >> url;
        if (!r.Ok())
            return std::nullopt;
        // An undated line is rebuilt from its URL text alone; the host read for it is dropped.
        if (dated)
            history.Append(LocalSeconds(std::chrono::seconds(seconds)), host, url);
        else
            history.AppendText(url);
    }
    if (!r.AtEnd())
        return std::nullopt;
    return history;
}

QByteArray EncodeFileResult(const FileResult &result)
{
    Writer w;
    w << uint32_t(WireMagic) << result.Ok << result.Text << result.Caption << int32_t(result.Icon)
      << result.Partial << result.Unusable << result.Notice;
    return w.Take();
}

std::optional<FileResult> DecodeFileResult(const QByteArray &bytes)
{
    Reader r(bytes);
    uint32_t magic = 0;
    int32_t icon = 0;
    FileResult result;
    r >> magic >> result.Ok >> result.Text >> result.Caption >> icon >> result.Partial >>
        result.Unusable >> result.Notice;
    if (!r.Ok() || magic != WireMagic || !r.AtEnd())
        return std::nullopt;
    // Any icon value but Error becomes Information, an unknown value included.
    result.Icon =
        icon == int32_t(MessageIcon::Error) ? MessageIcon::Error : MessageIcon::Information;
    return result;
}

} // namespace zelto::proxy
