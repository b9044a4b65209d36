#include "monitor/gui/ProjectCommands.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QWidget>

#include <thread>

namespace zelto::monitor {

QString ShowProjectFileDialog(QWidget *owner, FileDialogKind kind)
{
    QFileDialog dialog(owner);
    dialog.setNameFilter(QLatin1String(ProjectFileFilter));
    dialog.setDefaultSuffix(QLatin1String(ProjectFileSuffix));
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind == FileDialogKind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

ProjectCommands::ProjectCommands(QWidget &window, QAction &saveAction, PortWatchList &ports,
                                 IgnoreList &ignored, RowHooks hooks)
    : window_(window), saveAction_(saveAction), ports_(ports), ignored_(ignored),
      hooks_(std::move(hooks)), ownCaption_(window.windowTitle())
{}

void ProjectCommands::ShowCaption()
{
    window_.setWindowTitle(fileName_.empty()
                               ? ownCaption_
                               : QLatin1String(MonitorTitle) + QStringLiteral(": ") +
                                     QFile::decodeName(QByteArray::fromStdString(fileName_)));
}

bool ProjectCommands::IsModified() const
{
    return saveAction_.isEnabled();
}

void ProjectCommands::SetModified(bool modified)
{
    saveAction_.setEnabled(modified);
}

QMessageBox::StandardButton ProjectCommands::Ask(const QString &text)
{
    if (!message_)
        return QMessageBox::Cancel;
    return message_(&window_, QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void ProjectCommands::Show(const FileResult &result)
{
    if (result.Ok || !message_)
        return;
    const QMessageBox::Icon icon =
        result.Icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information;
    message_(&window_, icon, ToQString(result.Caption), ToQString(result.Text), QMessageBox::Ok);
}

bool ProjectCommands::New()
{
    if (IsModified()) {
        const auto answer = Ask(QStringLiteral("Save changes before create new project file?"));
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return false;
        // Changes the user chose to keep are never thrown away.
        if (answer == QMessageBox::Yes && !Save())
            return false;
    }
    if (hooks_.Cleared)
        hooks_.Cleared();
    ports_.Clear();
    ignored_.Clear();
    if (retention_)
        *retention_ = LogRetention();
    fileName_.clear();
    keepAside_.clear();
    ShowCaption();
    SetModified(false);
    return true;
}

void ProjectCommands::Open()
{
    if (!New())
        return;
    const QString path = fileDialog_ ? fileDialog_(&window_, FileDialogKind::Open) : QString();
    if (path.isEmpty())
        return;
    Read(QFile::encodeName(path).toStdString());
}

bool ProjectCommands::OpenFile(const std::string &path)
{
    return New() && Read(path);
}

FileResult ProjectCommands::LoadIntoProject(const std::string &path)
{
    // A big log takes seconds to read: the reading thread fills lists of its
    // own, which are handed over once it is done.
    PortWatchList read;
    IgnoreList readIgnored;
    LogRetention readRetention;
    FileResult result;
    {
        opening_ = true;
        window_.setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        QEventLoop waiting;
        std::thread reader([&] {
            result = LoadProject(read, path, &readIgnored, &readRetention);
            QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting.exec();
        reader.join();
        QApplication::restoreOverrideCursor();
        window_.setEnabled(true);
        opening_ = false;
    }
    const std::size_t first = ports_.size();
    ports_.AppendAll(std::move(read));
    ignored_ = std::move(readIgnored);
    if (retention_)
        *retention_ = readRetention;
    if (hooks_.Appended && ports_.size() > first)
        hooks_.Appended(first);
    return result;
}

bool ProjectCommands::Read(const std::string &path)
{
    fileName_ = path;
    ShowCaption();
    const FileResult result = LoadIntoProject(fileName_);
    const bool readWhole = result.Ok || result.Notice;
    if (result.Partial || result.Unusable)
        keepAside_ = fileName_;
    Show(result);
    // A file read in part is still the project's: the caption names it, and
    // its name is remembered like any other.
    if ((readWhole || result.Partial || result.Unusable) && hooks_.FileNamed)
        hooks_.FileNamed(fileName_);
    return readWhole;
}

void ProjectCommands::OpenRecovered(const std::string &copy, const std::string &origin)
{
    if (!New())
        return;
    const FileResult result = LoadIntoProject(copy);
    Show(result);
    fileName_ = origin;
    ShowCaption();
    SetModified(true);
}

bool ProjectCommands::Save()
{
    if (fileName_.empty() && !AskFileName())
        return false;
    return WriteProject();
}

bool ProjectCommands::SaveAs()
{
    return AskFileName() && WriteProject();
}

bool ProjectCommands::AskFileName()
{
    const QString path = fileDialog_ ? fileDialog_(&window_, FileDialogKind::Save) : QString();
    if (path.isEmpty())
        return false;
    fileName_ = QFile::encodeName(path).toStdString();
    return true;
}

bool ProjectCommands::WriteProject()
{
    // The caption names the file even when the write then fails.
    ShowCaption();
    if (!keepAside_.empty() && keepAside_ == fileName_) {
        const FileResult kept = KeepOriginalAside(fileName_);
        if (!kept.Ok) {
            Show(kept);
            return false;
        }
        keepAside_.clear();
    }
    const LogRetention retention = retention_ ? *retention_ : LogRetention();
    ApplyRetention(ports_, retention, clock_());
    const FileResult result = SaveProject(ports_, fileName_, ignored_, retention);
    Show(result);
    if (result.Ok) {
        SetModified(false);
        if (hooks_.FileNamed)
            hooks_.FileNamed(fileName_);
    }
    return result.Ok;
}

bool ProjectCommands::CloseQuery()
{
    if (opening_)
        return false;
    if (!IsModified())
        return true;
    const auto answer = Ask(QStringLiteral("Save changes before closing?"));
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return false;
    if (answer == QMessageBox::Yes)
        return Save();
    return true;
}

} // namespace zelto::monitor
