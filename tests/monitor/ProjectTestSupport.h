#pragma once
// Shared by the project file, project command and log viewer tests: date
// and time values, a small project with logs, and a modal dialog at work.

#include "MonitorTestSupport.h"
#include "PortWatchUnit.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QTime>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace projecttest {

using monitortest::LocaleScope;

inline double Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

inline double Clock(int h, int m, int s)
{
    return double(QTime(h, m, s).msecsSinceStartOfDay()) / 86400000.0;
}

// Three ports: one with two attempts, one never reached, one with one.
inline void FillSample(zelto::monitor::PortWatchList &ports)
{
    using zelto::monitor::RecordAttempt;
    zelto::monitor::PortWatch &web = ports.Add(80, "Any address");
    RecordAttempt(web, {Day(2006, 3, 12), Clock(14, 5, 7)}, "10.0.0.7", 3345);
    RecordAttempt(web, {Day(2006, 3, 13), Clock(8, 0, 1)}, "192.168.0.7", 49152);
    ports.Add(21, "192.168.1.10");
    zelto::monitor::PortWatch &ssh = ports.Add(22, "10.0.0.5");
    RecordAttempt(ssh, {Day(2024, 11, 30), Clock(23, 59, 58)}, "172.16.4.200", 1);
}

// Runs `command`, which shows `dialog` modally, and lets `inDialog` act on it
// once it is up; a dialog still open afterwards is rejected. Returns whether
// the dialog was shown.
inline bool WhileModal(QDialog &dialog, const std::function<void()> &command,
                       const std::function<void()> &inDialog)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (QApplication::activeModalWidget() != &dialog || ran)
            return;
        ran = true;
        poll.stop();
        inDialog();
        if (dialog.isVisible())
            dialog.reject();
    });
    poll.start();
    command();
    return ran;
}

} // namespace projecttest
