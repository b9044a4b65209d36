#pragma once
// The project commands of the port monitor: New, Open, Save, Save as and the
// question before closing. The project itself, its file name and whether it
// is modified live in the MonitorService; these commands ask the questions
// around it. Questions, messages and file dialogs go through function objects
// so tests can answer them.

#include "monitor/gui/MessageBox.h"
#include "monitor/service/MonitorService.h"

#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace zelto::monitor {

inline constexpr const char *ProjectFileSuffix = "zids";
inline constexpr const char *ProjectFileFilter = "Zelto IDS Files (*.zids);;All files (*)";

enum class FileDialogKind
{
    Save,
    Open
};

// Asks for a project file name; an empty text when the user cancels.
using FileDialogFn = std::function<QString(QWidget *owner, FileDialogKind kind)>;

// The standard dialogs: default suffix "zids", the two filters, no question
// before replacing a file, and Open takes a name that does not exist.
QString ShowProjectFileDialog(QWidget *owner, FileDialogKind kind);

class ProjectCommands
{
public:
    // Called when the project now belongs to this file: it was read whole or
    // saved.
    using FileNamedFn = std::function<void(const std::string &path)>;

    // `window` gets the caption and owns the boxes; `service` holds the
    // project, its file name and its modified state. Both outlive this
    // object.
    ProjectCommands(QWidget &window, MonitorService &service, FileNamedFn fileNamed = {});

    void SetMessageBox(MessageFn fn) { message_ = std::move(fn); }
    void SetFileDialog(FileDialogFn fn) { fileDialog_ = std::move(fn); }

    // Offers to save a modified project, then empties it (MonitorService::
    // Clear). Returns false, changing nothing, when the question is
    // cancelled or the save chosen did not take place.
    bool New();
    // New, then the open dialog, then the file. A file not read whole (a
    // value that does not convert, a damaged block, text behind a Ctrl-Z)
    // keeps the rows read so far and stays the project's file, as the
    // caption says; the first save that replaces it keeps it aside first as
    // "<file>.bak", so that nothing the program could not read is lost. The
    // file is read on a thread of its own while the window, disabled, keeps
    // repainting; the rows are handed over when the reading is done.
    void Open();
    // New, then the file at `path` as Open reads it. False when New was
    // refused or the file could not be read whole.
    bool OpenFile(const std::string &path);
    // A recovery copy read as the project of `origin` (empty for one never
    // saved): the user's file is untouched until Save, so the project stays
    // modified.
    void OpenRecovered(const std::string &copy, const std::string &origin);
    // True while a file is read; the window cannot close meanwhile.
    bool IsOpening() const { return opening_; }
    // Writes to the project's file, asking for a name when it has none. The
    // caption names the file before the write. True when the file was
    // written completely; only then does the modified state go off. A file
    // not read whole is kept aside first; when that fails, nothing is
    // written.
    bool Save();
    // Asks for a name, keeps it even if the write then fails, and saves.
    bool SaveAs();
    // True when the window may close: not modified, "No", or a save that
    // took place after "Yes".
    bool CloseQuery();

private:
    QMessageBox::StandardButton Ask(const QString &text);
    // The save dialog; the name chosen becomes the project's.
    bool AskFileName();
    bool WriteProject();
    // Reads `path` into the emptied project.
    bool Read(const std::string &path);
    // Reads a file off the window's thread; the window stays disabled but
    // alive meanwhile.
    ProjectContent ReadOffThread(const std::string &path);
    void Show(const FileResult &result);
    // The caption names the project's file, or is the window's own without one.
    void ShowCaption();

    QWidget &window_;
    MonitorService &service_;
    FileNamedFn fileNamed_;
    MessageFn message_ = ShowMessageBox;
    FileDialogFn fileDialog_ = ShowProjectFileDialog;
    QString ownCaption_;
    bool opening_ = false;
};

} // namespace zelto::monitor
