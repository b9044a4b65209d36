#pragma once
// Shared by the project file, project command and log viewer tests: attempt
// times and a small project with logs.

#include "monitor/core/PortWatchList.h"
#include "tests/monitor/core/MonitorTestSupport.h"

#include <QDate>
#include <QTime>

#include <string>
#include <vector>

namespace projecttest {

using monitortest::Ip;
using monitortest::Knock;
using monitortest::LocaleScope;
using monitortest::LogOf;
using monitortest::TextLog;

inline zelto::monitor::WallClockTime At(int y, int mo, int d, int h, int mi, int s)
{
    return zelto::monitor::WallClockAt(QDate(y, mo, d), QTime(h, mi, s));
}

// Three ports: one with two attempts, one never reached, one with one.
inline void FillSample(zelto::monitor::PortWatchList &ports)
{
    using zelto::monitor::RecordAttempt;
    zelto::monitor::PortWatch &web = ports.Add(80, "Any address");
    RecordAttempt(web, At(2006, 3, 12, 14, 5, 7), Ip("10.0.0.7"), 3345);
    RecordAttempt(web, At(2006, 3, 13, 8, 0, 1), Ip("192.168.0.7"), 49152);
    ports.Add(21, "192.168.1.10");
    zelto::monitor::PortWatch &ssh = ports.Add(22, "10.0.0.5");
    RecordAttempt(ssh, At(2024, 11, 30, 23, 59, 58), Ip("172.16.4.200"), 1);
}

} // namespace projecttest
