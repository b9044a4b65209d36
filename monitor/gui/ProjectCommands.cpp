/*
 * Carries out the project file commands around a MonitorService. Each command asks its questions
 * through message_ and fileDialog_, changes the service's file name or content, and refreshes the
 * window caption. New comes first in Open, OpenFile and OpenRecovered, so a modified project is
 * offered for saving before anything replaces it. Save and SaveAs both end in WriteProject.
 * Reading runs on a worker thread while a local event loop keeps the disabled window painting, and
 * opening_ makes CloseQuery refuse meanwhile.
 */
#include "monitor/gui/ProjectCommands.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"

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
    // A cancelled dialog returns an empty string, which every caller treats as a cancel.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

ProjectCommands::ProjectCommands(QWidget &window, MonitorService &service, FileNamedFn fileNamed)
    : window_(window), service_(service), fileNamed_(std::move(fileNamed)),
      ownCaption_(window.windowTitle())
{
    // The caption names the file from the moment the project has it, also
    // when the write that follows fails.
    QObject::connect(&service_, &MonitorService::FileNameChanged, &window_,
                     [this] { ShowCaption(); });
}

void ProjectCommands::ShowCaption()
{
    const std::string &fileName = service_.FileName();
    // With a file name, the caption is MonitorTitle, ": ", and the path decoded from the local
    // file-name encoding.
    window_.setWindowTitle(fileName.empty()
                               ? ownCaption_
                               : QLatin1String(MonitorTitle) + QStringLiteral(": ") +
                                     QFile::decodeName(QByteArray::fromStdString(fileName)));
}

QMessageBox::StandardButton ProjectCommands::Ask(const QString &text)
{
    // Without a message function every question counts as Cancel, so New and CloseQuery both
    // refuse.
    if (!message_)
        return QMessageBox::Cancel;
    return message_(&window_, QMessageBox::Question, QStringLiteral("Confirm"), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
}

void ProjectCommands::Show(const FileResult &result)
{
    // A successful result shows nothing. A failure shows a critical box for MessageIcon::Error and
    // an information box for any other icon.
    if (result.Ok || !message_)
        return;
    const QMessageBox::Icon icon =
        result.Icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Information;
    message_(&window_, icon, ToQString(result.Caption), ToQString(result.Text), QMessageBox::Ok);
}

bool ProjectCommands::New()
{
    if (service_.Modified()) {
        const auto answer = Ask(QStringLiteral("Save changes before create new project file?"));
        // Cancel, or any answer other than Yes or No, ends New with the project untouched.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return false;
        // Changes the user chose to keep are never thrown away.
        if (answer == QMessageBox::Yes && !Save())
            return false;
    }
    service_.Clear();
    ShowCaption();
    return true;
}

void ProjectCommands::Open()
{
    if (!New())
        return;
    // By this point the project has already been emptied, so cancelling the dialog leaves it
    // empty.
    const QString path = fileDialog_ ? fileDialog_(&window_, FileDialogKind::Open) : QString();
    if (path.isEmpty())
        return;
    Read(QFile::encodeName(path).toStdString());
}

bool ProjectCommands::OpenFile(const std::string &path)
{
    return New() && Read(path);
}

ProjectContent ProjectCommands::ReadOffThread(const std::string &path)
{
    // A big log takes seconds to read: the reading thread fills lists of its
    // own, which are handed over once it is done.
    ProjectContent content;
    opening_ = true;
    window_.setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QEventLoop waiting;
    // The thread writes content before it posts quit, and join completes before content is
    // returned. The quit call is queued to the window thread, so even a reader that finishes
    // before exec starts still ends the loop.
    std::thread reader([&] {
        content = ReadProjectContent(path);
        QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    reader.join();
    QApplication::restoreOverrideCursor();
    window_.setEnabled(true);
    opening_ = false;
    return content;
}

bool ProjectCommands::Read(const std::string &path)
{
    // The name is set and shown before reading, so the caption names the file even when reading
    // fails.
    service_.SetFileName(path);
    ShowCaption();
    const FileResult result = service_.TakeFileContent(ReadOffThread(path));
    // Only an Ok result or a mere notice counts as read whole. Partial and unusable files are
    // still passed to fileNamed_, but Read returns false for them.
    const bool readWhole = result.Ok || result.Notice;
    Show(result);
    // A file read in part is still the project's: the caption names it, and
    // its name is remembered like any other.
    if ((readWhole || result.Partial || result.Unusable) && fileNamed_)
        fileNamed_(service_.FileName());
    return readWhole;
}

void ProjectCommands::OpenRecovered(const std::string &copy, const std::string &origin)
{
    if (!New())
        return;
    Show(service_.TakeCopyContent(ReadOffThread(copy), origin));
    ShowCaption();
}

bool ProjectCommands::Save()
{
    // Only a project without a file name asks for one; a cancelled dialog returns false before
    // anything is written.
    if (service_.FileName().empty() && !AskFileName())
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
    // encodeName gives the local 8-bit file-name form, the inverse of the decodeName call in
    // ShowCaption.
    service_.SetFileName(QFile::encodeName(path).toStdString());
    return true;
}

bool ProjectCommands::WriteProject()
{
    ShowCaption();
    const FileResult result = service_.Save();
    Show(result);
    // fileNamed_ hears of the path only after a complete write.
    if (result.Ok && fileNamed_)
        fileNamed_(service_.FileName());
    return result.Ok;
}

bool ProjectCommands::CloseQuery()
{
    // While ReadOffThread's loop runs, the reader thread is still filling the content, so closing
    // is refused.
    if (opening_)
        return false;
    if (!service_.Modified())
        return true;
    const auto answer = Ask(QStringLiteral("Save changes before closing?"));
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return false;
    // After Yes, the window may close only if the save succeeded.
    if (answer == QMessageBox::Yes)
        return Save();
    return true;
}

} // namespace zelto::monitor
