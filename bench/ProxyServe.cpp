// The proxy as a standalone process for the peer comparison: the same
// service the window and zelto-proxyd drive, listening on the given port
// until it is terminated. The window's models follow its lists at the
// window's pace on an event loop of their own, only with nothing drawn.
//   proxy_serve PORT [--counted] [--log FILE]
// --counted adds one user for 127.0.0.1 whose traffic counts both ways, so
// every relayed byte is counted and shown in the users model. --log writes
// the access log to FILE; without it there is none.

#include "common/core/StopSignals.h"
#include "proxy/service/ProxyService.h"
#include "proxy/views/ActivityModel.h"
#include "proxy/views/ChangePacer.h"
#include "proxy/views/UsersModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zelto;
using namespace zelto::proxy;

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: proxy_serve PORT [--counted] [--log FILE]\n");
        return 2;
    }
    const QString port = QString::fromLatin1(argv[1]);
    bool counted = false;
    QString logFile;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--counted") == 0)
            counted = true;
        else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            logFile = QString::fromLocal8Bit(argv[++i]);
    }
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::Received, &app, &QCoreApplication::quit);

    // Options of its own, in a folder that goes with the process.
    QTemporaryDir state;
    ProxyService service({}, OptionsPlace{state.filePath("options.ini")});
    ProxyOptions options;
    options.LocalPort = port;
    options.AutoSaveMinutes = 0;
    options.AccessLogOn = !logFile.isEmpty();
    options.AccessLogPath = logFile;
    service.SetOptions(options);
    if (counted) {
        UserFields fields;
        fields.Name = "bench";
        fields.IP = "127.0.0.1";
        fields.TrafficType = UploadDownload;
        service.Lists()->AddUser(fields);
    }
    UsersModel users(service.Lists());
    ActivityModel activity(service.Lists());
    ChangePacer pacer(service.Lists());
    QObject::connect(&pacer, &ChangePacer::Refresh, &users, qOverload<>(&UsersModel::Refresh));
    QObject::connect(&pacer, &ChangePacer::Refresh, &activity,
                     qOverload<>(&ActivityModel::Refresh));
    QObject::connect(&service, &ProxyService::ListenerFailed, &app, [](const QString &message) {
        std::fprintf(stderr, "proxy: %s\n", qPrintable(message));
        QCoreApplication::exit(1);
    });
    if (const auto error = service.Start()) {
        std::fprintf(stderr, "proxy: %s\n", qPrintable(*error));
        return 1;
    }
    const int code = app.exec();
    service.Shutdown(std::chrono::milliseconds(0), std::chrono::seconds(5));
    return code;
}
