/*
 * Keeps, finds and replays copies of files being rewritten in place. KeepInPlaceCopy writes one
 * copy per target into the copy folder before the target is cut, DropInPlaceCopy removes it once
 * the new bytes are synced, and RestoreInterruptedSaves, run at start, compares each copy still
 * there with its target and writes the old bytes back when the target holds neither version. All
 * of them find the folder through InPlaceCopyFolder, so a test folder set beforehand redirects
 * every one.
 */
#include "common/core/InPlaceCopies.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <unistd.h>

namespace zelto {
namespace {

// A copy file: the target's path, the new content's size and SHA-256, each
// on a line of its own, then the old bytes.
constexpr const char *CopySuffix = ".copy";

// A function-local static, so it exists whenever it is first used; empty means the usual folder.
std::string &testFolder()
{
    static std::string folder;
    return folder;
}

// The size, a space and the SHA-256 in lower-case hex; it holds no newline, so it fits on one line
// of the copy.
QByteArray Fingerprint(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size()) + ' ' +
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Named by the SHA-1 of the target's path, so each target has one copy name and a new copy for it
// replaces the old one.
QString CopyPathFor(const QString &folder, const QByteArray &path)
{
    return folder + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha1).toHex()) +
           QLatin1String(CopySuffix);
}

// Truncates, rewrites from the start and syncs; a write of zero or fewer bytes counts as failure,
// so the loop cannot spin.
bool WriteWhole(QFile &file, const QByteArray &bytes)
{
    if (!file.resize(0) || !file.seek(0))
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return file.flush() && ::fsync(file.handle()) == 0;
}

} // namespace

std::string InPlaceCopyFolder()
{
    if (!testFolder().empty())
        return testFolder();
    return QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/saving"))
        .toStdString();
}

void SetInPlaceCopyFolderForTesting(const std::string &folder)
{
    testFolder() = folder;
}

std::optional<std::string> KeepInPlaceCopy(const std::string &path, const QByteArray &oldBytes,
                                           const QByteArray &newBytes, std::string *error)
{
    const QString folder = QFile::decodeName(QByteArray::fromStdString(InPlaceCopyFolder()));
    const QByteArray target = QByteArray::fromStdString(path);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) {
        if (error != nullptr)
            *error = "Can't create the folder " + InPlaceCopyFolder();
        return std::nullopt;
    }
    const QString copyPath = CopyPathFor(folder, target);
    // QSaveFile syncs before it renames, so the copy is whole or absent.
    QSaveFile copy(copyPath);
    // The copy reads: target path, newline, fingerprint, newline, then the old bytes unchanged;
    // RestoreInterruptedSaves splits it at the first two newlines.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(target + '\n') < 0 ||
        copy.write(Fingerprint(newBytes) + '\n') < 0 || copy.write(oldBytes) != oldBytes.size() ||
        !copy.commit()) {
        if (error != nullptr)
            *error = copy.errorString().toStdString();
        return std::nullopt;
    }
    return QFile::encodeName(copyPath).toStdString();
}

void DropInPlaceCopy(const std::string &copyPath)
{
    QFile::remove(QFile::decodeName(QByteArray::fromStdString(copyPath)));
}

std::vector<InterruptedSave> RestoreInterruptedSaves()
{
    std::vector<InterruptedSave> saves;
    const QDir folder(QFile::decodeName(QByteArray::fromStdString(InPlaceCopyFolder())));
    const QStringList names = folder.entryList({QStringLiteral("*") + QLatin1String(CopySuffix)},
                                               QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString copyPath = folder.filePath(name);
        QFile copy(copyPath);
        if (!copy.open(QIODevice::ReadOnly))
            continue;
        const QByteArray whole = copy.readAll();
        copy.close();
        const qsizetype first = whole.indexOf('\n');
        const qsizetype second = first < 0 ? -1 : whole.indexOf('\n', first + 1);
        if (second < 0) { // not a copy this program wrote whole
            QFile::remove(copyPath);
            continue;
        }
        InterruptedSave save;
        save.Path = whole.left(first).toStdString();
        save.CopyPath = QFile::encodeName(copyPath).toStdString();
        const QByteArray newPrint = whole.mid(first + 1, second - first - 1);
        const QByteArray oldBytes = whole.mid(second + 1);
        QFile target(QFile::decodeName(whole.left(first)));
        QByteArray current;
        if (target.open(QIODevice::ReadOnly)) {
            current = target.readAll();
            target.close();
        }
        // A target holding its old bytes was not yet cut, and one matching the new fingerprint was
        // written whole; anything else, including a target that could not be opened, is restored.
        const bool intact =
            target.exists() && (current == oldBytes || Fingerprint(current) == newPrint);
        if (!intact) {
            // Opening for reading and writing creates a missing target before its old bytes go
            // back.
            if (target.open(QIODevice::ReadWrite) && WriteWhole(target, oldBytes)) {
                save.Restored = true;
            } else {
                save.Error = target.errorString().toStdString();
                saves.push_back(std::move(save));
                continue;
            }
            target.close();
        }
        // Reached for an intact target or after a successful restore; either way the copy has done
        // its work.
        QFile::remove(copyPath);
        saves.push_back(std::move(save));
    }
    return saves;
}

std::string InterruptedSaveText(const InterruptedSave &save)
{
    if (!save.Error.empty())
        return "The last save of " + save.Path +
               " did not finish and the file could not be restored: " + save.Error +
               ". Its previous content is kept in " + save.CopyPath + ".";
    if (save.Restored)
        return "The last save of " + save.Path +
               " did not finish and left the file cut short. Its previous content has been "
               "restored.";
    return {};
}

} // namespace zelto
