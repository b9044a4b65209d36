// A real process at either end of a control socket, for the tests that need
// one (a crashed service, a window that stops reading, another user):
//   control_peer serve PATH VERSION TEXT      a service whose probe shows TEXT
//   control_peer attach PATH VERSION SENTENCE one attempt; prints its outcome
//   control_peer watch PATH VERSION           a window: prints "attached TEXT"
//                                             and "detached" as they happen
// Each prints one line per event on standard output.

#include "common/control/ControlClient.h"
#include "common/control/ControlServer.h"
#include "tests/common/control/ControlProbe.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QRemoteObjectHost>
#include <QRemoteObjectNode>

#include <cstdio>
#include <memory>

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int Serve(const QString &path, const QString &version, const QString &text)
{
    std::unique_ptr<QRemoteObjectHost> host(zelto::NewControlHost());
    ControlProbe probe;
    probe.setText(text);
    host->enableRemoting(&probe, QStringLiteral("Probe"));
    zelto::ControlServer server(path, QStringLiteral("zelto-admin"), QStringLiteral("not for you"),
                                version, host.get());
    if (const auto error = server.Listen()) {
        Say(*error);
        return 1;
    }
    Say(QStringLiteral("listening"));
    return QCoreApplication::exec();
}

int AttachOnce(const QString &path, const QString &version, const QString &sentence)
{
    zelto::ControlClient client(path, version, sentence);
    QObject::connect(&client, &zelto::ControlClient::AttemptEnded, &client,
                     [](zelto::ControlClient::Outcome outcome, const QString &text) {
                         const auto meta = QMetaEnum::fromType<zelto::ControlClient::Outcome>();
                         Say(QString::fromLatin1(meta.valueToKey(int(outcome))) + ": " + text);
                         QCoreApplication::exit(0);
                     });
    client.Attach();
    return QCoreApplication::exec();
}

int Watch(const QString &path, const QString &version)
{
    zelto::ControlClient client(path, version, QStringLiteral("refused"));
    client.SetRetryInterval(std::chrono::milliseconds(100));
    std::unique_ptr<ControlProbeReplica> probe;
    QObject::connect(
        &client, &zelto::ControlClient::Attached, &client, [&probe](QRemoteObjectNode *node) {
            probe.reset(node->acquire<ControlProbeReplica>(QStringLiteral("Probe")));
            QObject::connect(
                probe.get(), &QRemoteObjectReplica::initialized, probe.get(),
                [&probe] { Say(QStringLiteral("attached ") + probe->text().left(20)); });
        });
    QObject::connect(&client, &zelto::ControlClient::Detached, &client, [&probe] {
        probe.reset();
        Say(QStringLiteral("detached"));
    });
    client.Attach();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == "serve")
        return Serve(args[2], args[3], args[4]);
    if (args.size() >= 5 && args[1] == "attach")
        return AttachOnce(args[2], args[3], args[4]);
    if (args.size() >= 4 && args[1] == "watch")
        return Watch(args[2], args[3]);
    Say(QStringLiteral("usage: control_peer serve|attach|watch PATH VERSION [TEXT|SENTENCE]"));
    return 2;
}
