/*
 * Checks and claims a service's state folder. HoldStateFolder works in steps: make the folder,
 * test writing with a temporary file, open the lock file, take an exclusive non-blocking flock,
 * then write the process id. The first failing step returns its reason and skips the rest. The
 * claim lasts as long as the caller keeps the descriptor.
 */
#include "common/core/StateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelto {

QString FirstFolderOf(const QByteArray &value)
{
    // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; a value without colons comes back whole.
    return QString::fromLocal8Bit(value).section(QLatin1Char(':'), 0, 0);
}

std::optional<QString> HoldStateFolder(const QString &folder, const QString &program,
                                       UniqueFd &lock, QString *warning)
{
    if (folder.isEmpty())
        return QStringLiteral("no state folder: give --state-dir, or run under systemd with "
                              "StateDirectory=");
    if (!QDir().mkpath(folder))
        return QStringLiteral("the state folder %1 cannot be made").arg(folder);
    // A file made and removed again says more than the folder's bits do (a
    // read-only file system, root's squashed NFS).
    {
        // The probe file is removed when the block ends, before the lock file is opened.
        QTemporaryFile probe(folder + QStringLiteral("/.write-test-XXXXXX"));
        if (!probe.open())
            return QStringLiteral("the state folder %1 is not writable: %2")
                .arg(folder, probe.errorString());
    }
    const QString lockPath = folder + QLatin1Char('/') + program + QStringLiteral(".lock");
    lock = UniqueFd(
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!lock)
        return QStringLiteral("%1: %2").arg(lockPath, QString::fromLocal8Bit(std::strerror(errno)));
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        char pid[32] = {};
        // The holder's id is read from the file's start, at most 31 bytes; an empty or unreadable
        // file leaves the holder unnamed.
        const ssize_t n = ::pread(lock.get(), pid, sizeof pid - 1, 0);
        const QString holder = n > 0 ? QString::fromLatin1(pid, int(n)).trimmed() : QString();
        // The descriptor is released before returning, so a caller that failed holds nothing.
        lock = UniqueFd();
        return QStringLiteral("another %1%2 uses the state folder %3")
            .arg(program,
                 holder.isEmpty() ? QString() : QStringLiteral(" (process %1)").arg(holder),
                 folder);
    }
    const QByteArray own = QByteArray::number(qint64(::getpid())) + '\n';
    // Truncating first leaves no tail of a longer earlier id. A failed write keeps the lock and
    // only fills warning when one is given.
    if ((::ftruncate(lock.get(), 0) != 0 ||
         ::pwrite(lock.get(), own.constData(), own.size(), 0) < 0) &&
        warning)
        *warning = QStringLiteral("The lock file %1 could not be written; it is held all the same.")
                       .arg(lockPath);
    return std::nullopt;
}

} // namespace zelto
