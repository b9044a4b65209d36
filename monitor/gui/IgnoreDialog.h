#pragma once
// "Ignore list": the project's addresses and ranges whose attempts leave no
// trace. Works on a copy: the window hands the list in, and takes it back
// only when the dialog closes with OK. Entries are checked by the core's
// rule as they are added; a refused one stays in the field with the reason.

#include "monitor/core/IgnoreList.h"
#include "monitor/gui/MessageBox.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zelto::monitor {

class IgnoreDialog : public QDialog
{
    Q_OBJECT

public:
    explicit IgnoreDialog(QWidget *parent = nullptr);

    void SetMessageBox(MessageFn fn) { message_ = std::move(fn); }

    void SetList(const IgnoreList &list);
    const IgnoreList &List() const { return list_; }

    // Adds the text of edEntry; a refused text is kept, with a message.
    bool btAddClick();
    // Removes the selected entries.
    void btRemoveClick();
    // A text still in the field is added first; if it is refused, the
    // dialog stays open.
    void accept() override;

    QLabel *lbHint;
    QListWidget *lwIgnore;
    QLineEdit *edEntry;
    QPushButton *btAdd;
    QPushButton *btRemove;
    QPushButton *OKButton;
    QPushButton *CancelButton;

private:
    void Refuse(const std::string &reason);
    void ShowList();

    IgnoreList list_;
    MessageFn message_ = ShowMessageBox;
};

} // namespace zelto::monitor
