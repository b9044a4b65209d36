/*
 * Shows one user's URL history through a HistoryTable model and narrows it by text and by an
 * optional date range. Each keystroke in the filter field restarts a single-shot timer, so
 * ApplyFilter runs once typing pauses. A checkbox or date change runs the filter at once. Rows
 * appear only after ShowHistory, which resets every filter with signals blocked and then sizes the
 * columns and the count. The window size is read from the program settings on construction and
 * written back in done, whatever the result.
 */
#include "proxy/gui/HistoryDialog.h"

#include "common/core/ProgramSettings.h"
#include "common/core/Text.h"
#include "common/gui/ReportDelegate.h"
#include "proxy/model/HistoryTable.h"
#include "proxy/model/ProxyOptions.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace zelto::proxy {

namespace {

// Where the dialog's size is kept between runs.
constexpr const char *SizeGroup = "History";
// Used when no valid size has been stored yet.
const QSize DefaultSize(720, 480);
// How long typing may pause before the filter runs.
constexpr int TypingPauseMs = 150;
// Rows measured to fit the date, time and host columns.
constexpr int MeasuredRows = 200;

// Each date edit starts disabled; the checkbox beside it enables it.
QDateEdit *newDateEdit(const char *name, QWidget *parent)
{
    auto *edit = new QDateEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    // Follows the user's locale, so the same date may read 3/14/24 in one locale and 14.03.24 in
    // another.
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    edit->setEnabled(false);
    return edit;
}

} // namespace

HistoryDialog::HistoryDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("History"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    // Parented to the dialog, so the model lives exactly as long as the dialog.
    table_ = new HistoryTable(this);
    typingPause_ = new QTimer(this);
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(TypingPauseMs);
    connect(typingPause_, &QTimer::timeout, this, &HistoryDialog::ApplyFilter);

    auto *layout = new QVBoxLayout(this);
    auto *filters = new QHBoxLayout;
    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setPlaceholderText(QStringLiteral("Find host or URL"));
    edFilter->setClearButtonEnabled(true);
    filters->addWidget(edFilter, 1);
    cbFrom = new QCheckBox(QStringLiteral("From"), this);
    cbFrom->setObjectName(QStringLiteral("cbFrom"));
    deFrom = newDateEdit("deFrom", this);
    cbTo = new QCheckBox(QStringLiteral("to"), this);
    cbTo->setObjectName(QStringLiteral("cbTo"));
    deTo = newDateEdit("deTo", this);
    for (QWidget *w : {static_cast<QWidget *>(cbFrom), static_cast<QWidget *>(deFrom),
                       static_cast<QWidget *>(cbTo), static_cast<QWidget *>(deTo)})
        filters->addWidget(w);
    layout->addLayout(filters);

    // What each field does, in one line.
    edFilter->setToolTip(QStringLiteral("Show only lines whose host or URL holds this text"));
    cbFrom->setToolTip(QStringLiteral("Show only lines from the date beside it on"));
    deFrom->setToolTip(QStringLiteral("The first date shown"));
    cbTo->setToolTip(QStringLiteral("Show only lines up to the date beside it"));
    deTo->setToolTip(QStringLiteral("The last date shown"));

    lwHistory = new QTreeView(this);
    lwHistory->setObjectName(QStringLiteral("lwHistory"));
    lwHistory->setRootIsDecorated(false);
    lwHistory->setUniformRowHeights(true);
    lwHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    lwHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    lwHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The delegate belongs to the view, as its parent.
    lwHistory->setItemDelegate(new ReportDelegate(lwHistory, ReportHotTrack));
    lwHistory->setModel(table_);
    lwHistory->setTextElideMode(Qt::ElideMiddle);
    QHeaderView *header = lwHistory->header();
    header->setSectionsClickable(false);
    header->setStretchLastSection(true); // "URL" takes the width left over
    layout->addWidget(lwHistory, 1);

    edURL = new QLineEdit(this);
    edURL->setObjectName(QStringLiteral("edURL"));
    edURL->setReadOnly(true);
    edURL->setPlaceholderText(QStringLiteral("The selected line's whole URL"));
    edURL->setToolTip(QStringLiteral("The selected line's whole URL, to select and copy"));
    layout->addWidget(edURL);

    auto *row = new QHBoxLayout;
    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    row->addWidget(lbCount, 1);
    btClear = new QPushButton(QStringLiteral("Clear"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setDefault(true);
    connect(btClear, &QPushButton::clicked, this, &HistoryDialog::clearClicked);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(btClear);
    row->addWidget(btClose);
    layout->addLayout(row);

    // qOverload picks the argument-less start. Each change restarts the 150 ms wait, so "abc"
    // typed quickly filters once, not three times.
    connect(edFilter, &QLineEdit::textChanged, typingPause_, qOverload<>(&QTimer::start));
    for (QCheckBox *check : {cbFrom, cbTo})
        connect(check, &QCheckBox::toggled, this, [this] {
            deFrom->setEnabled(cbFrom->isChecked());
            deTo->setEnabled(cbTo->isChecked());
            ApplyFilter();
        });
    for (QDateEdit *edit : {deFrom, deTo})
        connect(edit, &QDateEdit::dateChanged, this, &HistoryDialog::ApplyFilter);
    connect(lwHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryDialog::showSelected);
    // A model reset leaves the view without a current index, so the URL box is emptied with it.
    connect(table_, &QAbstractItemModel::modelReset, this, &HistoryDialog::showSelected);

    // Replaceable hook; the default asks with OK preselected.
    AskOkCancel = [this](const QString &text, const QString &caption) {
        return QMessageBox::question(this, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Ok) == QMessageBox::Ok;
    };

    QSettings settings = ProgramSettings(ProxyProgramTitle);
    settings.beginGroup(SizeGroup);
    const QSize stored = settings.value("Size").toSize();
    // A stored size is grown to at least the layout's minimum. A missing value reads as an invalid
    // QSize and gives 720 by 480.
    resize(stored.isValid() ? stored.expandedTo(minimumSizeHint()) : DefaultSize);
}

void HistoryDialog::ShowHistory(UrlHistory history, const QString &userName)
{
    userName_ = userName;
    // A filter still pending from the previous text must not run on the new history.
    typingPause_->stop();
    table_->SetHistory(std::move(history));
    // Without the blockers, clearing the text would start the timer, and each uncheck would run
    // ApplyFilter. They release at the end of the function.
    const QSignalBlocker blockText(edFilter), blockFrom(cbFrom), blockTo(cbTo),
        blockFromDate(deFrom), blockToDate(deTo);
    edFilter->clear();
    cbFrom->setChecked(false);
    cbTo->setChecked(false);
    deFrom->setEnabled(false);
    deTo->setEnabled(false);
    // The date range starts as the whole history.
    const QDate first = table_->FirstDate(), last = table_->LastDate();
    const QDate today = QDate::currentDate();
    // An empty history gives invalid dates; today stands in, so the edits show something sensible.
    deFrom->setDate(first.isValid() ? first : today);
    deTo->setDate(last.isValid() ? last : today);
    fitColumns();
    showCount();
    edFilter->setFocus();
}

void HistoryDialog::ApplyFilter()
{
    // A direct call also cancels a pending timer, so the same filter does not run twice.
    typingPause_->stop();
    // An invalid QDate leaves that side of the range open.
    table_->SetFilter(edFilter->text(), cbFrom->isChecked() ? deFrom->date() : QDate(),
                      cbTo->isChecked() ? deTo->date() : QDate());
    showCount();
}

void HistoryDialog::showCount()
{
    const QLocale locale;
    // For example "12 of 1,500 lines" while filtered, or "1,500 lines" otherwise, with the
    // locale's digit grouping.
    const QString total = locale.toString(qulonglong(table_->LineCount()));
    lbCount->setText(
        table_->Filtered()
            ? QStringLiteral("%1 of %2 lines").arg(locale.toString(table_->rowCount()), total)
            : QStringLiteral("%1 lines").arg(total));
}

void HistoryDialog::showSelected()
{
    const QModelIndex current = lwHistory->currentIndex();
    // Read from the model, not the view, whose cell text may be elided in the middle.
    edURL->setText(current.isValid()
                       ? table_->index(current.row(), HistoryTable::UrlColumn).data().toString()
                       : QString());
    // Puts the start of a long URL in view.
    edURL->setCursorPosition(0);
}

void HistoryDialog::fitColumns()
{
    // Date, time and host fit their heading and the newest rows; measuring
    // every row of a long history would take longer than showing it.
    const QFontMetrics metrics = lwHistory->fontMetrics();
    // Room for the focus frame on both sides plus 12 pixels of padding.
    const int margin = 2 * lwHistory->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    // Minimum widths of the date, time and host columns, looked up by column number.
    const int least[] = {80, 80, 120};
    // A history of 1,000 lines measures its first 200 rows; one of 50 measures all 50.
    const int rows = std::min(table_->rowCount(), MeasuredRows);
    for (int column = HistoryTable::DateColumn; column < HistoryTable::UrlColumn; ++column) {
        // Starts from the larger of the minimum and the heading's own hint.
        int width = std::max(least[column], lwHistory->header()->sectionSizeHint(column));
        for (int row = 0; row < rows; ++row)
            width = std::max(
                width,
                metrics.horizontalAdvance(table_->index(row, column).data().toString()) + margin);
        // A host that long leaves the URL its room; its tooltip has it all.
        lwHistory->setColumnWidth(
            column, std::min(width, column == HistoryTable::HostColumn ? 260 : width));
    }
}

void HistoryDialog::clearClicked()
{
    const QString text = QStringLiteral("Clear URL history - ") + userName_;
    if (!AskOkCancel(text, QStringLiteral("Attention")))
        return;
    // Nothing is emptied here; the dialog only closes with the Accepted result.
    accept();
}

// Accept, reject, Escape, Close and Clear all pass through done, so every close stores the size.
void HistoryDialog::done(int result)
{
    QSettings settings = ProgramSettings(ProxyProgramTitle);
    settings.beginGroup(SizeGroup);
    settings.setValue("Size", size());
    QDialog::done(result);
}

} // namespace zelto::proxy
