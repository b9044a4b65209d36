// The URL history dialog with a long history: how long it takes to open and
// to filter, and how much memory it adds. Runs on the offscreen platform.
//   history_bench [lines]
#include "proxy/engine/ActivityText.h"
#include "proxy/gui/HistoryDialog.h"
#include "proxy/model/HistoryTable.h"
#include "proxy/model/ProxyLists.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;

    // A day of browsing repeated: lines as the proxy writes them, about a
    // hundred bytes each; one host occurs once, two thirds of the way back.
    ProxyLists lists;
    auto user = lists.AddUser(UserFields{"ann", "10.0.0.2", 0, Download, true, {}});
    std::vector<std::string> history;
    history.reserve(std::size_t(count));
    QDateTime when = QDateTime::currentDateTime().addSecs(-count * 2);
    const char *hosts[] = {"www.example.org", "news.example.com", "cdn.static.example.net",
                           "mail.example.org", "video.example.com"};
    for (long i = 0; i < count; ++i) {
        const std::string host = i == count / 3 ? "needle.example.test" : hosts[i % 5];
        const std::string url = "http://" + host + "/section/" + std::to_string(i % 977) +
                                "/page.html?id=" + std::to_string(i) + " HTTP/1.1";
        history.push_back(HistoryLine(host, url, when));
        when = when.addSecs(2);
    }
    std::size_t bytes = 0;
    for (const std::string &line : history)
        bytes += line.size();
    user->History = std::move(history);

    HistoryDialog dialog;
    dialog.resize(720, 480);
    const double rssBefore = statusMiB("VmRSS");
    const double peakBefore = statusMiB("VmHWM");

    // What the URL History command does, up to the first painted rows.
    QElapsedTimer timer;
    timer.start();
    dialog.ShowLines(lists.HistoryText(user), "ann");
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

    // A date range: the first one reads the date of every line.
    timer.restart();
    dialog.edFilter->clear();
    dialog.Table()->SetFilter({}, QDate::currentDate(), {});
    const double datedMs = double(timer.nsecsElapsed()) / 1e6;
    const int dated = dialog.lwHistory->model()->rowCount();

    std::printf("History of %ld lines (%.1f MiB of text)\n", count, double(bytes) / 1048576.0);
    std::printf("%-44s %10.0f ms\n", "open, first rows painted", openMs);
    std::printf("%-44s %10.1f MiB\n", "resident memory added by the open", rssOpen - rssBefore);
    std::printf("%-44s %10.1f MiB\n", "peak memory added by the open", peakOpen - peakBefore);
    std::printf("%-44s %10.0f ms (%d row, host %s)\n", "filter for one host", filterMs, found,
                foundHost.c_str());
    std::printf("%-44s %10.0f ms (%d rows)\n", "filter matching every line", broadMs, broad);
    std::printf("%-44s %10.0f ms (%d rows)\n", "date range, today only", datedMs, dated);
    const bool ok = found == 1 && foundHost == "needle.example.test" && openMs < 1000 &&
                    rssOpen - rssBefore < 200;
    std::printf("%s\n", ok ? "within the targets (open < 1 s, < 200 MB added, host found)"
                           : "OUT OF TARGET");
    std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
}
