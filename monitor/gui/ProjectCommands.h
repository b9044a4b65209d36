#pragma once
// The project commands of the port monitor: New, Open, Save, Save as and the
// question before closing. The project is the port list; it is modified
// exactly while the Save action is enabled. Questions, messages and file
// dialogs go through function objects so tests can answer them.

#include "monitor/core/PortWatchList.h"
#include "monitor/core/ProjectFile.h"
#include "monitor/gui/MessageBox.h"

#include <QString>

#include <functional>
#include <string>

class QAction;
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
    // How the window's list follows the port list.
    struct RowHooks
    {
        std::function<void()> Cleared;                   // the port list was emptied
        std::function<void(std::size_t first)> Appended; // records from `first` on are new
        // The project now belongs to this file: it was read whole or saved.
        std::function<void(const std::string &path)> FileNamed;
    };

    // `window` gets the caption and owns the boxes; `saveAction` carries the
    // modified state. The project is the port list with its ignore list. All
    // four outlive this object.
    ProjectCommands(QWidget &window, QAction &saveAction, PortWatchList &ports, IgnoreList &ignored,
                    RowHooks hooks);

    void SetMessageBox(MessageFn fn) { message_ = std::move(fn); }
    void SetFileDialog(FileDialogFn fn) { fileDialog_ = std::move(fn); }
    // The project's log retention, read and written with it and applied to
    // the logs at each save; without one, logs are kept whole. Outlives this
    // object.
    void SetRetention(LogRetention &retention) { retention_ = &retention; }
    // Tests set the time a save applies the retention at.
    void SetClock(std::function<WallClockTime()> clock) { clock_ = std::move(clock); }

    bool IsModified() const;
    void SetModified(bool modified);
    // Full path of the project file; empty while the project has none.
    const std::string &ProjectFileName() const { return fileName_; }

    // Offers to save a modified project, then empties the list, forgets the
    // file name and clears the modified state. Returns false, changing
    // nothing, when the question is cancelled or the save chosen did not
    // take place.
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
    // Reads a file off the window's thread and appends its rows, ignore list
    // and retention to the project (Open's and a recovery copy's reading).
    FileResult LoadIntoProject(const std::string &path);
    void Show(const FileResult &result);
    // The caption names the project's file, or is the window's own without one.
    void ShowCaption();

    QWidget &window_;
    QAction &saveAction_;
    PortWatchList &ports_;
    IgnoreList &ignored_;
    RowHooks hooks_;
    MessageFn message_ = ShowMessageBox;
    FileDialogFn fileDialog_ = ShowProjectFileDialog;
    std::string fileName_;
    QString ownCaption_;
    // The file read that the program holds only part of: kept aside before
    // the first save replaces it.
    std::string keepAside_;
    LogRetention *retention_ = nullptr;
    std::function<WallClockTime()> clock_ = WallClockNow;
    bool opening_ = false;
};

} // namespace zelto::monitor
