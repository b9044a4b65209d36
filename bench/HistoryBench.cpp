// The URL history dialog with a long history: how long it takes to open and
// to filter, and how much memory it adds; and how long the settings file with
// that history takes to save and to read. Runs on the offscreen platform.
//   history_bench [lines] [runs]
// The lines' dates are interleaved, as in a history merged from three
// machines (each line a month apart from the one before), unless the second
// argument is "runs" (every line a little later than the one before).
#include "proxy/gui/HistoryDialog.h"
#include "proxy/model/HistoryTable.h"
#include "proxy/model/ProxyLists.h"
#include "proxy/model/SettingsFile.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace zelto::proxy;

namespace {

// A figure of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    return 0;
}

// Lines as the proxy records them, about a hundred bytes each; one host
// occurs once, two thirds of the way back. Returns the bytes a file holds
// for them.
std::size_t fillHistory(ProxyLists &lists, const UserPtr &user, long count, bool runs)
{
    const QDateTime start = QDateTime::currentDateTime().addDays(-100);
    const char *hosts[] = {"www.example.org", "news.example.com", "cdn.static.example.net",
                           "mail.example.org", "video.example.com"};
    std::size_t bytes = 0;
    for (long i = 0; i < count; ++i) {
        const std::string host = i == count / 3 ? "needle.example.test" : hosts[i % 5];
        const std::string url = "http://" + host + "/section/" + std::to_string(i % 977) +
                                "/page.html?id=" + std::to_string(i) + " HTTP/1.1";
        const QDateTime when =
            runs ? start.addSecs(i * 8) : start.addSecs(i * 2).addDays(30 * (2 - i % 3));
        lists.AppendHistory(user, zelto::LocalSecondsAt(when.date(), when.time()), host, url);
        bytes += host.size() + url.size() + 23;
    }
    return bytes;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const bool runs = argc > 2 && std::strcmp(argv[2], "runs") == 0;

    std::size_t bytes = 0;
    {
        ProxyLists lists;
        auto user = lists.AddUser(UserFields{"ann", "10.0.0.2", 0, Download, true, {}});
        bytes = fillHistory(lists, user, count, runs);
        QTemporaryDir dir;
        const std::string path = dir.filePath("settings.xml").toStdString();
        QElapsedTimer timer;
        timer.start();
        const bool saved = SaveSettings(lists, path).Ok;
        const double saveMs = msSince(timer);
        ProxyLists read;
        timer.restart();
        const zelto::FileResult loaded = LoadSettings(read, path);
        const double loadMs = msSince(timer);
        std::printf("History of %ld lines (%.1f MiB of text), dates %s\n", count,
                    double(bytes) / 1048576.0, runs ? "in runs" : "interleaved");
        std::printf("%-44s %10.0f ms%s\n", "settings file saved", saveMs, saved ? "" : " FAILED");
        std::printf("%-44s %10.0f ms%s\n", "settings file read", loadMs,
                    loaded.Ok ? "" : (" " + loaded.Text).c_str());
    }
    ProxyLists lists;
    auto user = lists.AddUser(UserFields{"ann", "10.0.0.2", 0, Download, true, {}});
    fillHistory(lists, user, count, runs);

    HistoryDialog dialog;
    dialog.resize(720, 480);
    const double rssBefore = statusMiB("VmRSS");
    const double peakBefore = statusMiB("VmHWM");

    // What the URL History command does, up to the first painted rows.
    QElapsedTimer timer;
    timer.start();
    dialog.ShowHistory(lists.History(user), "ann");
    dialog.show();
    dialog.lwHistory->viewport()->repaint();
    app.processEvents();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    const double rssOpen = statusMiB("VmRSS");
    const double peakOpen = statusMiB("VmHWM");

    timer.restart();
    dialog.edFilter->setText("needle.example");
    dialog.ApplyFilter();
    dialog.lwHistory->viewport()->repaint();
    const double filterMs = double(timer.nsecsElapsed()) / 1e6;
    const int found = dialog.lwHistory->model()->rowCount();
    const std::string foundHost =
        found > 0 ? dialog.lwHistory->model()->index(0, 2).data().toString().toStdString() : "";

    timer.restart();
    dialog.edFilter->setText("example");
    dialog.ApplyFilter();
    const double broadMs = double(timer.nsecsElapsed()) / 1e6;
    const int broad = dialog.lwHistory->model()->rowCount();

    // A date range: the last ten days.
    timer.restart();
    dialog.edFilter->clear();
    dialog.Table()->SetFilter({}, QDate::currentDate().addDays(-10), {});
    const double datedMs = double(timer.nsecsElapsed()) / 1e6;
    const int dated = dialog.lwHistory->model()->rowCount();

    std::printf("%-44s %10.0f ms\n", "open, first rows painted", openMs);
    std::printf("%-44s %10.1f MiB\n", "resident memory added by the open", rssOpen - rssBefore);
    std::printf("%-44s %10.1f MiB\n", "peak memory added by the open", peakOpen - peakBefore);
    std::printf("%-44s %10.0f ms (%d row, host %s)\n", "filter for one host", filterMs, found,
                foundHost.c_str());
    std::printf("%-44s %10.0f ms (%d rows)\n", "filter matching every line", broadMs, broad);
    std::printf("%-44s %10.0f ms (%d rows)\n", "date range, the last ten days", datedMs, dated);
    const bool ok = found == 1 && foundHost == "needle.example.test" && openMs < 1000 &&
                    rssOpen - rssBefore < 200;
    std::printf("%s\n", ok ? "within the targets (open < 1 s, < 200 MB added, host found)"
                           : "OUT OF TARGET");
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
