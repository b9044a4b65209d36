// The proxy engine as a standalone process for the peer comparison: it listens
// on the given port until it is terminated. Every display step is handed to a
// GUI thread that owns real widgets (an activity tree and a users list on the
// offscreen platform) and the session waits for it, as the program does.
//   proxy_serve PORT [--counted]
// --counted adds one user for 127.0.0.1 whose traffic counts both ways, so
// every relayed chunk refreshes the user's "Current traffic" cell.

#include "ActivityText.h"
#include "ServerThreadUnit.h"
#include "TextUnit.h"

#include <QApplication>
#include <QThread>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

using namespace zelto;
using namespace zelto::proxy;

namespace {

class WidgetSink : public QObject, public ActivitySink
{
public:
    explicit WidgetSink(std::shared_ptr<ProxyLists> lists) : lists_(std::move(lists))
    {
        activity_.setColumnCount(1);
        users_.setColumnCount(2);
        std::lock_guard lock(lists_->Mutex);
        for (const UserPtr &user : lists_->Users) {
            auto *row = new QTreeWidgetItem(&users_);
            row->setText(0, ToQString(user->Name));
            rows_[user.get()] = row;
        }
    }

    void AddActivityNode(const RequestInfo &request) override
    {
        OnGui([&] {
            QTreeWidgetItem *&client = clients_[request.ClientIP];
            if (!client)
                client = new QTreeWidgetItem(&activity_, {ToQString(request.ClientIP)});
            auto *node = new QTreeWidgetItem(client, {ToQString(RequestNodeText(request))});
            nodes_.emplace(&request, node);
            AppendHistory(*lists_, request.User,
                          HistoryLine(request.RequestHost, request.RequestURL,
                                      QDateTime::currentDateTime()));
        });
    }

    void RemoveActivityNode(const RequestInfo &request) override
    {
        OnGui([&] {
            const auto it = nodes_.find(&request);
            if (it == nodes_.end())
                return;
            delete it->second;
            nodes_.erase(it);
        });
    }

    void ShowUserTraffic(const RequestInfo &request) override
    {
        OnGui([&] {
            const auto it = rows_.find(request.User.get());
            if (it == rows_.end())
                return;
            int64_t traffic;
            {
                std::lock_guard lock(lists_->Mutex);
                traffic = request.User->CurrentTraffic;
            }
            it->second->setText(1, ToQString(FormatTraffic(traffic)));
        });
    }

private:
    template <typename F> void OnGui(F step)
    {
        if (QThread::currentThread() == thread())
            step();
        else
            QMetaObject::invokeMethod(this, step, Qt::BlockingQueuedConnection);
    }

    std::shared_ptr<ProxyLists> lists_;
    QTreeWidget activity_;
    QTreeWidget users_;
    std::map<std::string, QTreeWidgetItem *> clients_;
    std::multimap<const RequestInfo *, QTreeWidgetItem *> nodes_;
    std::map<const ProxyUser *, QTreeWidgetItem *> rows_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: proxy_serve PORT [--counted]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const bool counted = argc > 2 && std::strcmp(argv[2], "--counted") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::signal(SIGPIPE, SIG_IGN);
    // Sessions run on detached threads: a terminated benchmark just ends.
    std::signal(SIGTERM, [](int) { ::_exit(0); });
    std::signal(SIGINT, [](int) { ::_exit(0); });
    QApplication app(argc, argv);

    auto lists = std::make_shared<ProxyLists>();
    if (counted) {
        auto user = std::make_shared<ProxyUser>();
        user->Name = "bench";
        user->IP = "127.0.0.1";
        user->TrafficType = UploadDownload;
        lists->Users.push_back(user);
    }
    EngineContext context;
    context.Lists = lists;
    context.Sink = std::make_shared<WidgetSink>(lists);
    context.ShowError = [](const std::string &m) {
        std::fprintf(stderr, "proxy: %s\n", m.c_str());
        ::_exit(1);
    };
    const auto server = TServerThread::Start(context, port, 0, "");
    return app.exec();
}
