// The proxy engine as a standalone process for the peer comparison: it listens
// on the given port until it is terminated. Every display step is handed to a
// GUI thread that owns real widgets (an activity tree and a users list on the
// offscreen platform) and the session waits for it, as the program does.
//   proxy_serve PORT [--counted [--shown]]
// --counted adds one user for 127.0.0.1 whose traffic counts both ways, so
// every relayed chunk refreshes the user's "Current traffic" cell. --shown
// puts the users list on the (offscreen) screen, as when the administrator
// watches the "Users" tab: then every refresh also updates what is drawn.

#include "proxy/engine/Listener.h"
#include "proxy/gui/ProxyView.h"
#include "proxy/gui/SizeCachingDelegate.h"
#include "proxy/gui/WindowActivitySink.h"

#include <QApplication>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace zelto;
using namespace zelto::proxy;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: proxy_serve PORT [--counted [--shown]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const bool counted = argc > 2 && std::strcmp(argv[2], "--counted") == 0;
    const bool shown = counted && argc > 3 && std::strcmp(argv[3], "--shown") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::signal(SIGPIPE, SIG_IGN);
    // Sessions run on detached threads: a terminated benchmark just ends.
    std::signal(SIGTERM, [](int) { ::_exit(0); });
    std::signal(SIGINT, [](int) { ::_exit(0); });
    QApplication app(argc, argv);

    auto lists = std::make_shared<ProxyLists>();
    if (counted) {
        UserFields fields;
        fields.Name = "bench";
        fields.IP = "127.0.0.1";
        fields.TrafficType = UploadDownload;
        lists->AddUser(fields);
    }
    QTreeWidget twActivityStatus, lwUsers;
    // As the window sets its report lists up.
    lwUsers.setColumnCount(4);
    lwUsers.setUniformRowHeights(true);
    lwUsers.setItemDelegate(new SizeCachingDelegate(&lwUsers));
    for (const UserPtr &user : lists->Users())
        AddUserRow(&lwUsers, user, *lists);
    if (shown)
        lwUsers.show();
    EngineContext context;
    context.Lists = lists;
    context.Sink = std::make_shared<WindowActivitySink>(&twActivityStatus, &twActivityStatus,
                                                        &lwUsers, lists, [](const QString &) {});
    context.ShowError = [](const std::string &m) {
        std::fprintf(stderr, "proxy: %s\n", m.c_str());
        ::_exit(1);
    };
    const auto server = Listener::Start(context, port, 0, "");
    return app.exec();
}
