/*
 * Builds the ignore-list dialog and keeps its working copy `list_` in step with the list widget.
 * `SetList` copies a list in and `ShowList` redraws it: parsed ranges first, then the unread texts
 * marked as not understood, so widget row i below the range count is `Ranges()[i]` and the rows
 * after it are `Unread()` entries. `btAddClick` parses the field, refuses duplicates and asks
 * before wide entries. `btRemoveClick` rebuilds both vectors from the unselected rows. `accept`
 * adds any pending text first and stays open when that fails; every message goes through
 * `message_`, which may be empty.
 */
#include "monitor/gui/IgnoreDialog.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zelto::monitor {

IgnoreDialog::IgnoreDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IgnoreListForm"));
    setWindowTitle(QStringLiteral("Ignore list"));

    lbHint = new QLabel(QStringLiteral(
        "Connection attempts from these addresses and ranges are accepted and closed at once, "
        "and neither logged nor reported. For your own scanners and monitoring hosts."));
    lbHint->setObjectName(QStringLiteral("lbHint"));
    lbHint->setWordWrap(true);
    lwIgnore = new QListWidget;
    lwIgnore->setObjectName(QStringLiteral("lwIgnore"));
    lwIgnore->setSelectionMode(QAbstractItemView::ExtendedSelection);
    edEntry = new QLineEdit;
    edEntry->setObjectName(QStringLiteral("edEntry"));
    edEntry->setPlaceholderText(QStringLiteral("192.168.1.20, 192.168.1.0/24, 2001:db8::/32"));
    btAdd = new QPushButton(QStringLiteral("&Add"));
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setAutoDefault(false);
    btRemove = new QPushButton(QStringLiteral("&Remove"));
    btRemove->setObjectName(QStringLiteral("btRemove"));
    btRemove->setAutoDefault(false);
    // What each field does, in one line.
    edEntry->setToolTip(QStringLiteral("An address or a CIDR range whose connection attempts are "
                                       "not logged; Add puts it in the list"));

    OKButton = new QPushButton(QStringLiteral("OK"));
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto *entryRow = new QHBoxLayout;
    entryRow->addWidget(edEntry, 1);
    entryRow->addWidget(btAdd);
    auto *listRow = new QHBoxLayout;
    listRow->addWidget(lwIgnore, 1);
    auto *side = new QVBoxLayout;
    side->addWidget(btRemove);
    side->addStretch(1);
    listRow->addLayout(side);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbHint);
    layout->addLayout(entryRow);
    layout->addLayout(listRow, 1);
    layout->addLayout(buttons);
    resize(420, 340);

    // `btAddClick` returns a bool, so a lambda drops the result to fit the clicked signal.
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    // Enter adds what is typed, and closes the dialog only when nothing is.
    connect(edEntry, &QLineEdit::textChanged, this, [this](const QString &text) {
        // While text is typed, Add is the default button and takes Enter. Text of blanks alone
        // counts as empty, so Enter then goes to OK.
        const bool typing = !text.trimmed().isEmpty();
        btAdd->setDefault(typing);
        OKButton->setDefault(!typing);
    });
    connect(btRemove, &QPushButton::clicked, this, &IgnoreDialog::btRemoveClick);
    connect(OKButton, &QPushButton::clicked, this, &IgnoreDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Remove is enabled only while at least one row is selected. `ShowList` disables it again
    // because clearing the widget drops the selection.
    connect(lwIgnore, &QListWidget::itemSelectionChanged, this,
            [this] { btRemove->setEnabled(!lwIgnore->selectedItems().isEmpty()); });
}

void IgnoreDialog::SetList(const IgnoreList &list)
{
    // Later edits change only this copy, never the list passed in; the caller reads the result
    // through `List()`.
    list_ = list;
    edEntry->clear();
    ShowList();
}

void IgnoreDialog::ShowList()
{
    // The row order here is the index rule `btRemoveClick` relies on: the ranges in their list
    // order, then the unread texts.
    lwIgnore->clear();
    for (const std::string &text : list_.Texts())
        lwIgnore->addItem(ToQString(text));
    // Entries of the file that the rule refuses stay, marked, until removed.
    for (const std::string &text : list_.Unread()) {
        auto *item = new QListWidgetItem(ToQString(text) + QStringLiteral("  (not understood)"));
        // The refusal reason is not stored with the unread text, so the text is parsed again to
        // get it for the tooltip.
        item->setToolTip(ToQString(ParseIgnoreEntry(text).Refusal));
        item->setForeground(lwIgnore->palette().brush(QPalette::Disabled, QPalette::Text));
        lwIgnore->addItem(item);
    }
    btRemove->setEnabled(false);
}

void IgnoreDialog::Refuse(const std::string &reason)
{
    // With no message function set, a refusal shows nothing, but the field is still focused and
    // its text selected for retyping.
    if (message_)
        message_(this, QMessageBox::Critical, QLatin1String(MonitorTitle), ToQString(reason),
                 QMessageBox::Ok);
    edEntry->setFocus(Qt::OtherFocusReason);
    edEntry->selectAll();
}

bool IgnoreDialog::btAddClick()
{
    const std::string text = FromQString(edEntry->text());
    const IgnoreEntryParse parsed = ParseIgnoreEntry(text);
    // An empty `Range` means the core's rule refused the text; `Refusal` carries the reason that
    // is shown.
    if (!parsed.Range) {
        Refuse(parsed.Refusal);
        return false;
    }
    const std::vector<IgnoreRange> &ranges = list_.Ranges();
    // A range equal to one already listed is refused, leaving both the list and the field
    // unchanged.
    if (std::find(ranges.begin(), ranges.end(), *parsed.Range) != ranges.end()) {
        Refuse(IgnoreEntryText(*parsed.Range) + " is already in the list.");
        return false;
    }
    // An entry that would blind the monitor is taken only when meant; an
    // answer of no keeps the text in the field.
    if (const auto question = WideIgnoreEntryQuestion(*parsed.Range)) {
        // With no message function the answer counts as No, so a wide entry is never added without
        // someone confirming it.
        const auto answer = message_
                                ? message_(this, QMessageBox::Warning, QLatin1String(MonitorTitle),
                                           ToQString(*question), QMessageBox::Yes | QMessageBox::No)
                                : QMessageBox::No;
        if (answer != QMessageBox::Yes) {
            edEntry->setFocus(Qt::OtherFocusReason);
            edEntry->selectAll();
            return false;
        }
    }
    list_.Add(*parsed.Range);
    edEntry->clear();
    ShowList();
    // The new row is taken to be the last range row, which sits before any unread rows; for
    // example, with 3 ranges after the add, row 2 is made current.
    const int added = int(list_.Ranges().size()) - 1;
    // `NoUpdate` makes the row current without selecting it, so Remove stays disabled.
    lwIgnore->setCurrentRow(added, QItemSelectionModel::NoUpdate);
    lwIgnore->scrollToItem(lwIgnore->item(added));
    return true;
}

void IgnoreDialog::btRemoveClick()
{
    std::vector<IgnoreRange> kept;
    std::vector<std::string> keptUnread;
    const std::size_t ranges = list_.Ranges().size();
    // Trace: with 2 ranges and 1 unread text, rows 0 and 1 are ranges and row 2 is `Unread()[0]`.
    // Selecting row 1 keeps `Ranges()[0]` and `Unread()[0]`.
    for (int i = 0; i < lwIgnore->count(); ++i) {
        if (lwIgnore->item(i)->isSelected())
            continue;
        if (std::size_t(i) < ranges)
            kept.push_back(list_.Ranges()[std::size_t(i)]);
        else
            keptUnread.push_back(list_.Unread()[std::size_t(i) - ranges]);
    }
    // Both vectors are gathered before either is assigned, because the loop indexes into `list_`
    // while it reads.
    list_.Assign(std::move(kept));
    list_.AssignUnread(std::move(keptUnread));
    ShowList();
}

void IgnoreDialog::accept()
{
    // Only text that is not blank triggers an add. A refused or declined add returns here, so the
    // dialog stays open with the text in the field.
    if (!TrimBlanks(FromQString(edEntry->text())).empty() && !btAddClick())
        return;
    QDialog::accept();
}

} // namespace zelto::monitor
