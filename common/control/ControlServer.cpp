#include "common/control/ControlServer.h"

#include "common/control/ControlHandshake.h"
#include "common/core/Sockets.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QRemoteObjectHost>
#include <QSocketNotifier>
#include <QtROIoDeviceBase>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

Q_LOGGING_CATEGORY(controlLog, "zelto.control", QtInfoMsg)

namespace zelto {

namespace {

// Peers that have not finished their greeting; more are closed at once, so
// a flood of silent connections costs a bounded number of descriptors.
constexpr int MaxGreeting = 64;

bool FillAddress(const QByteArray &path, sockaddr_un &addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

QString ErrorText(int error)
{
    return QString::fromStdString(SystemErrorText(error));
}

} // namespace

QRemoteObjectHost *NewControlHost(QObject *parent)
{
    // A scheme Qt has no server for: the host then listens nowhere and takes
    // its connections from addHostSideConnection alone.
    return new QRemoteObjectHost(QUrl(QStringLiteral("zelto-control:")), QUrl(),
                                 QRemoteObjectHost::AllowExternalRegistration, parent);
}

ControlServer::ControlServer(const QString &socketPath, const QString &adminGroup,
                             const QString &refusalSentence, const QString &protocolVersion,
                             QRemoteObjectHostBase *host, QObject *parent)
    : QObject(parent), path_(socketPath), adminGroup_(adminGroup), refusal_(refusalSentence),
      version_(protocolVersion), host_(host)
{
    backlogTimer_.setInterval(100);
    connect(&backlogTimer_, &QTimer::timeout, this, &ControlServer::CheckBacklogs);
}

ControlServer::~ControlServer()
{
    const auto sockets = connections_.keys();
    for (QLocalSocket *socket : sockets) {
        connections_.remove(socket);
        socket->abort();
        delete socket;
    }
    if (!listenFd_)
        return;
    const QByteArray local = path_.toLocal8Bit();
    struct stat st
    {
    };
    if (::lstat(local.constData(), &st) == 0 && st.st_dev == fileDevice_ && st.st_ino == fileInode_)
        ::unlink(local.constData());
}

std::optional<QString> ControlServer::Listen()
{
    if (listenFd_)
        return QStringLiteral("The control socket %1 is open already").arg(path_);
    const QByteArray local = path_.toLocal8Bit();
    // Bound under another name first and renamed into place, so the socket
    // appears with its mode and group already set, and replaces a stale one
    // in one step.
    const QByteArray fresh = local + ".new." + QByteArray::number(::getpid());
    sockaddr_un addr{}, freshAddr{};
    if (!FillAddress(local, addr) || !FillAddress(fresh, freshAddr))
        return QStringLiteral("The control socket path %1 is too long").arg(path_);

    struct stat st
    {
    };
    if (::lstat(local.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return QStringLiteral("%1 is there and is not a socket: it is left alone").arg(path_);
        UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!probe)
            return QStringLiteral("Cannot make a socket: %1").arg(ErrorText(errno));
        if (::connect(probe.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return QStringLiteral("Another service already answers on %1").arg(path_);
        if (errno != ECONNREFUSED)
            return QStringLiteral("Cannot tell whether a service answers on %1: %2")
                .arg(path_, ErrorText(errno));
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return QStringLiteral("Cannot make a socket: %1").arg(ErrorText(errno));
    ::unlink(fresh.constData());
    const auto fail = [&](const QString &what) {
        const int error = errno;
        ::unlink(fresh.constData());
        return QStringLiteral("%1 %2: %3").arg(what, path_, ErrorText(error));
    };
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&freshAddr), sizeof freshAddr) != 0)
        return fail(QStringLiteral("Cannot make the control socket"));
    if (::chmod(fresh.constData(), 0660) != 0)
        return fail(QStringLiteral("Cannot set the mode of the control socket"));
    if (const auto group = GroupIdOf(adminGroup_)) {
        // Only root or a member may hand the file to the group; otherwise it
        // keeps the service's group, and the admin group cannot open it.
        if (::chown(fresh.constData(), uid_t(-1), *group) != 0)
            Log(QStringLiteral("control: the socket %1 stays out of the group %2: %3")
                    .arg(path_, adminGroup_, ErrorText(errno)));
    }
    if (::listen(fd.get(), 16) != 0)
        return fail(QStringLiteral("Cannot listen on the control socket"));
    if (::rename(fresh.constData(), local.constData()) != 0)
        return fail(QStringLiteral("Cannot put the control socket in place at"));
    if (::lstat(local.constData(), &st) == 0) {
        fileDevice_ = st.st_dev;
        fileInode_ = st.st_ino;
    }
    listenFd_ = std::move(fd);
    notifier_ = new QSocketNotifier(listenFd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ControlServer::Accept);
    return std::nullopt;
}

int ControlServer::AttachedCount() const
{
    int count = 0;
    for (const Connection &connection : connections_)
        count += connection.At == Stage::Attached;
    return count;
}

void ControlServer::Accept()
{
    for (;;) {
        const int fd = ::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            Greet(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // The waiting peer stays queued; look again shortly instead of
            // spinning on a listener that stays readable.
            notifier_->setEnabled(false);
            QTimer::singleShot(200, notifier_, [this] { notifier_->setEnabled(true); });
        }
        return;
    }
}

void ControlServer::Greet(int fd)
{
    const auto peer = ReadPeerCredentials(fd);
    int greeting = 0;
    for (const Connection &connection : connections_)
        greeting += connection.At == Stage::Greeting;
    if (!peer || greeting >= MaxGreeting) {
        ::close(fd);
        if (peer && !crowdedLogged_)
            Log(QStringLiteral("control: %1 peers are being greeted; more are closed at once")
                    .arg(greeting));
        crowdedLogged_ = bool(peer);
        return;
    }
    crowdedLogged_ = false;
    auto *socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return;
    }
    // Bytes before the greeting is read are never buffered past one line.
    socket->setReadBufferSize(MaxHandshakeLine);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Forget(socket); });

    const bool admitted =
        MayManage(peer->Uid, ::geteuid(), GroupIdOf(adminGroup_), GroupsOfUser(peer->Uid));
    if (!admitted) {
        connections_.insert(socket, {*peer, Stage::Refusing});
        Log(QStringLiteral("control: refused %1: not in the group %2")
                .arg(Who(*peer), adminGroup_));
        socket->write(ServiceGreeting(version_, refusal_));
        // The line fits in the socket's buffer; the deadline covers a peer
        // that somehow keeps it from being sent.
        socket->disconnectFromServer();
        QTimer::singleShot(greetingDeadline_, socket, [socket] { socket->abort(); });
        return;
    }
    connections_.insert(socket, {*peer, Stage::Greeting});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadPeerGreeting(socket); });
    socket->write(ServiceGreeting(version_));
    QTimer::singleShot(greetingDeadline_, socket, [this, socket] {
        if (connections_.value(socket).At == Stage::Greeting)
            Drop(socket, QStringLiteral("no greeting in time"));
    });
}

void ControlServer::ReadPeerGreeting(QLocalSocket *socket)
{
    const auto found = connections_.find(socket);
    if (found == connections_.end() || found->At != Stage::Greeting)
        return;
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= MaxHandshakeLine)
            Drop(
                socket,
                QStringLiteral("sent %1 bytes that are no greeting").arg(socket->bytesAvailable()));
        return;
    }
    const QByteArray line = socket->readLine(MaxHandshakeLine + 1);
    const auto version = ParsePeerGreeting(line);
    if (!version) {
        Drop(socket, QStringLiteral("sent something that is no greeting"));
        return;
    }
    if (*version != version_) {
        Drop(socket, QStringLiteral("speaks version %1, not %2").arg(*version, version_));
        return;
    }
    // A peer speaks again only after the host's first message: more bytes
    // now are not from a window of ours.
    if (socket->bytesAvailable() > 0) {
        Drop(socket, QStringLiteral("sent more than its greeting"));
        return;
    }
    found->At = Stage::Attached;
    socket->setReadBufferSize(0);
    Log(QStringLiteral("control: %1 attached").arg(Who(found->Peer)));
    host_->addHostSideConnection(socket);
    // The host wraps the socket in a device of its own; Qt 6.4 does not pass
    // the socket's close on to it, and the host would go on writing to a
    // socket that is gone. One forward, whatever Qt already does.
    const auto devices = host_->findChildren<QtROIoDeviceBase *>(Qt::FindDirectChildrenOnly);
    for (QtROIoDeviceBase *device : devices)
        if (device->connection() == socket)
            connect(socket, &QLocalSocket::disconnected, device, &QtROIoDeviceBase::disconnected,
                    Qt::UniqueConnection);
    if (!backlogTimer_.isActive())
        backlogTimer_.start();
}

void ControlServer::CheckBacklogs()
{
    const auto sockets = connections_.keys();
    bool anyAttached = false;
    for (QLocalSocket *socket : sockets) {
        const auto found = connections_.constFind(socket);
        if (found == connections_.cend() || found->At != Stage::Attached)
            continue;
        anyAttached = true;
        if (socket->bytesToWrite() > backlogLimit_)
            Drop(socket, QStringLiteral("stopped reading: %1 bytes wait to be sent")
                             .arg(socket->bytesToWrite()));
    }
    if (!anyAttached)
        backlogTimer_.stop();
}

void ControlServer::Drop(QLocalSocket *socket, const QString &why)
{
    const auto found = connections_.constFind(socket);
    if (found == connections_.cend())
        return;
    Log(QStringLiteral("control: closed the connection of %1: %2").arg(Who(found->Peer), why));
    socket->abort();
    Forget(socket);
}

void ControlServer::Forget(QLocalSocket *socket)
{
    if (connections_.remove(socket) == 0)
        return;
    socket->deleteLater();
}

void ControlServer::Log(const QString &line)
{
    qCInfo(controlLog).noquote() << line;
    emit Logged(line);
}

QString ControlServer::Who(const PeerCredentials &peer) const
{
    return QStringLiteral("uid %1 (pid %2)").arg(peer.Uid).arg(peer.Pid);
}

} // namespace zelto
