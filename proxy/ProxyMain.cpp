// The proxy program. It takes no command-line options of its own. The
// window's proxy ends its sessions as the window closes, so the program ends
// as any other.
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "common/core/StopSignals.h"
#include "common/gui/InterruptedSaves.h"
#include "common/gui/ProgramTitle.h"
#include "proxy/gui/OptionsDialog.h"
#include "proxy/gui/ProxyWindow.h"

#include <QApplication>
#include <QSessionManager>

#include <csignal>

int main(int argc, char **argv)
{
    if (const auto code = zelto::AnswerCommandLine(
            argc, argv, QLatin1String(zelto::ProxyTitle),
            QStringLiteral("An HTTP proxy server with a window: admits clients by address, "
                           "refuses URLs by a web policy and counts each user's traffic.")))
        return *code;
    // A browser that closes while a session sends to it must not end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    zelto::SetProgramTitle(zelto::proxy::ProxyProgramTitle, QLatin1String(zelto::ProxyDesktopId));

    // A settings file that a killed in-place save left cut gets its old
    // bytes back before it is read.
    zelto::ReportInterruptedSaves(QLatin1String(zelto::proxy::ProxyProgramTitle));

    auto *form = new zelto::proxy::ProxyWindow;
    // An open error box must not keep the program alive after the window.
    QObject::connect(form, &zelto::proxy::ProxyWindow::FormClosed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Stopped from outside (a logout, a shutdown, kill, a terminal): saved as
    // when the window is closed, and ended even when a save failed, since
    // the system wants the program gone. SIGHUP is what logrotate sends
    // after moving the access log away, as to other daemons: the settings are
    // saved, the access log is opened again, and the proxy goes on.
    zelto::StopSignals stopSignals;
    QObject::connect(&stopSignals, &zelto::StopSignals::Received, form, [form](int signalNumber) {
        if (signalNumber == SIGHUP) {
            // The log first: a save can take a while, and lines meanwhile
            // belong in the new file.
            form->ReopenAccessLog();
            form->SaveAll();
            return;
        }
        // Whatever box is open closes unanswered: a box's own event loop
        // would hold the stop up.
        form->StopForSystem();
        QCoreApplication::quit();
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, form,
                     [form](QSessionManager &) { form->SaveAll(); });
    form->show();
    const int code = QApplication::exec();
    delete form;
    return code;
}
