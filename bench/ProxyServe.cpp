// The proxy engine as a standalone process for the peer comparison: it listens
// on the given port until it is terminated. Sessions write the lists and the
// window's models follow them at the window's pace on an event loop of their
// own, exactly as in the program, only with nothing drawn.
//   proxy_serve PORT [--counted] [--log FILE]
// --counted adds one user for 127.0.0.1 whose traffic counts both ways, so
// every relayed byte is counted and shown in the users model. --log writes
// the access log to FILE, as the program does by default.

#include "proxy/engine/Listener.h"
#include "proxy/views/ActivityModel.h"
#include "proxy/views/ChangePacer.h"
#include "proxy/views/UsersModel.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace zelto;
using namespace zelto::proxy;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: proxy_serve PORT [--counted] [--log FILE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    bool counted = false;
    std::string logFile;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--counted") == 0)
            counted = true;
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logFile = argv[++i];
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Sessions run on detached threads: a terminated benchmark just ends.
    std::signal(SIGTERM, [](int) { ::_exit(0); });
    std::signal(SIGINT, [](int) { ::_exit(0); });
    QCoreApplication app(argc, argv);

    auto lists = std::make_shared<ProxyLists>();
    if (counted) {
        UserFields fields;
        fields.Name = "bench";
        fields.IP = "127.0.0.1";
        fields.TrafficType = UploadDownload;
        lists->AddUser(fields);
    }
    UsersModel users(lists);
    ActivityModel activity(lists);
    ChangePacer pacer(lists);
    QObject::connect(&pacer, &ChangePacer::Refresh, &users, qOverload<>(&UsersModel::Refresh));
    QObject::connect(&pacer, &ChangePacer::Refresh, &activity,
                     qOverload<>(&ActivityModel::Refresh));

    EngineContext context;
    context.Lists = lists;
    if (!logFile.empty()) {
        AccessLogSettings settings;
        settings.Path = logFile;
        context.Log = std::make_shared<AccessLog>(settings);
    }
    context.ShowError = [](const std::string &m) {
        std::fprintf(stderr, "proxy: %s\n", m.c_str());
        ::_exit(1);
    };
    const auto server = Listener::Start(context, port, 0, "");
    return app.exec();
}
