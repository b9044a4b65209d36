// The proxy program. It takes no command-line options of its own. Where the
// proxy service runs on this machine, the window attaches to it; otherwise
// it runs a proxy of its own, which ends its sessions as the window closes,
// so the program ends as any other.
#include "common/control/ControlSocketPath.h"
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "common/core/StopSignals.h"
#include "common/gui/InterruptedSaves.h"
#include "common/gui/ProgramTitle.h"
#include "proxy/gui/OptionsDialog.h"
#include "proxy/gui/ProxyWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>

#include <csignal>
#include <cstdio>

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

    using zelto::proxy::ProxyMirror;
    auto mirror =
        std::make_unique<ProxyMirror>(zelto::ControlSocketPath(zelto::ControlledService::Proxy));
    {
        // A service answers at once or not at all; a deadline covers one
        // that took the connection and hangs.
        QEventLoop wait;
        QObject::connect(mirror.get(), &ProxyMirror::LinkChanged, &wait, &QEventLoop::quit);
        QTimer::singleShot(8000, &wait, &QEventLoop::quit);
        mirror->Attach();
        if (mirror->State() == ProxyMirror::Link::Trying)
            wait.exec();
    }
    // Never a proxy of its own beside a service, on the same port.
    if (mirror->State() == ProxyMirror::Link::Refused ||
        mirror->State() == ProxyMirror::Link::Trying) {
        const QString why = mirror->State() == ProxyMirror::Link::Trying
                                ? QStringLiteral("The proxy service on this machine does not "
                                                 "answer. Try again in a moment.")
                                : mirror->LinkText();
        // Also for whoever started it from a terminal.
        std::fprintf(stderr, "%s\n", qPrintable(why));
        QMessageBox::critical(nullptr, QLatin1String(zelto::proxy::ProxyProgramTitle), why);
        return 1;
    }
    auto *form = mirror->State() == ProxyMirror::Link::Attached
                     ? new zelto::proxy::ProxyWindow(std::move(mirror))
                     : new zelto::proxy::ProxyWindow;
    mirror.reset();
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
