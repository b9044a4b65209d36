#pragma once
// Records made the way the tests of the model and the admission rules need
// them, and a clock the tests move by hand.

#include "proxy/model/ProxyLists.h"
#include "proxy/model/SettingsFile.h"

#include <QDateTime>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace modeltest {

// A history's lines as the settings file holds them.
inline std::vector<std::string> FileLines(const zelto::proxy::UrlHistory &history)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < history.size(); ++i)
        lines.push_back(zelto::proxy::HistoryLineText(history[i]));
    return lines;
}

// A history of lines kept as text, as a hand-edited file leaves them.
inline zelto::proxy::UrlHistory TextHistory(std::initializer_list<std::string_view> lines)
{
    zelto::proxy::UrlHistory history;
    for (std::string_view line : lines)
        history.AppendText(line);
    return history;
}

inline zelto::proxy::UserPtr MakeUser(std::string ip, int64_t max, int64_t cur, bool enabled,
                                      int32_t type = zelto::proxy::UploadDownload)
{
    auto user = std::make_shared<zelto::proxy::ProxyUser>();
    user->Name = "user " + ip;
    user->IP = std::move(ip);
    user->MaxTraffic = max;
    user->CurrentTraffic = cur;
    user->Enabled = enabled;
    user->TrafficType = type;
    return user;
}

// A clock that stands where the test puts it, in a zone with daylight saving
// (Europe/Berlin: 23-hour last Sunday of March, 25-hour last Sunday of
// October) unless told otherwise. Copies share the time; sessions may read it
// from their threads.
class ManualClock
{
public:
    explicit ManualClock(const char *zone = "Europe/Berlin", Qt::DayOfWeek firstDay = Qt::Monday)
        : zone_(QByteArray(zone)), firstDay_(firstDay)
    {}

    // Local wall time in the clock's zone, "yyyy-MM-dd HH:mm:ss".
    void SetLocal(const QString &text)
    {
        const QDateTime local = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
        now_->store(QDateTime(local.date(), local.time(), zone_).toMSecsSinceEpoch());
    }
    void SetUtc(const QString &text)
    {
        QDateTime utc = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
        utc.setTimeZone(QTimeZone::utc());
        now_->store(utc.toMSecsSinceEpoch());
    }
    void AdvanceMs(int64_t ms) { now_->fetch_add(ms); }
    int64_t NowMs() const { return now_->load(); }

    zelto::proxy::UsageCalendar Calendar() const
    {
        zelto::proxy::UsageCalendar calendar;
        calendar.Now = [now = now_] { return now->load(); };
        calendar.Zone = zone_;
        calendar.FirstDayOfWeek = firstDay_;
        return calendar;
    }

private:
    std::shared_ptr<std::atomic<int64_t>> now_ = std::make_shared<std::atomic<int64_t>>(0);
    QTimeZone zone_;
    Qt::DayOfWeek firstDay_;
};

} // namespace modeltest
