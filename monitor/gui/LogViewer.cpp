/*
 * Shows connection log rows through a `RowTextModel` whose text callback reads `rows_`, so the
 * widget holds no item per line. The load functions clear or append rows and remember each log in
 * `shownLogs_` for Clear. `FormShow` and header clicks sort `rows_` and reset the model.
 * `setVisible` widens the fixed-size dialog for the columns before it shows. `done` drops the rows
 * and rebuilds the tree view, so the memory is given back after each close.
 */
#include "monitor/gui/LogViewer.h"

#include "common/core/Text.h"
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"
#include "monitor/gui/RowTextModel.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace zelto::monitor {

namespace {

// The viewer's own size, its list's and where OK sits; the list and OK move
// with a viewer widened for its columns.
constexpr QSize FormSize(427, 288);
constexpr QSize ListSize(409, 241);
constexpr QPoint OkPosition(344, 256);

} // namespace

LogViewer::LogViewer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ViewLogForm"));
    setWindowTitle(QStringLiteral("View Log"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(FormSize);

    // The model holds only a row count, and each cell's text is read from `rows_` when it is
    // needed. Every change to `rows_` must therefore be followed by `Reset`.
    model_ = new RowTextModel(
        {QStringLiteral("Time"), QStringLiteral("From IP"), QStringLiteral("From Port"),
         QStringLiteral("Port")},
        [this](int row, int column) { return ToQString(rows_.Text(std::size_t(row), column)); },
        this);
    MakeList();

    bnClear = new QPushButton(QStringLiteral("Clear"), this);
    bnClear->setObjectName(QStringLiteral("bnClear"));
    bnClear->setGeometry(8, 256, 75, 25);
    bnClear->setAutoDefault(false);
    connect(bnClear, &QPushButton::clicked, this, &LogViewer::bnClearClick);

    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(QRect(OkPosition, QSize(75, 25)));
    Button2->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &LogViewer::Button2Click);
}

void LogViewer::MakeList()
{
    LogListView = new QTreeView(this);
    LogListView->setObjectName(QStringLiteral("LogListView"));
    LogListView->setGeometry(QRect(QPoint(8, 8), ListSize));
    LogListView->setRootIsDecorated(false);
    LogListView->setUniformRowHeights(true);
    LogListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Ordering happens in `rows_` itself; the header only shows the indicator set by `SortRows`.
    LogListView->setSortingEnabled(false); // ordered by SortRows only
    LogListView->setModel(model_);
    QHeaderView *header = LogListView->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    LogListView->setItemDelegate(new ReportDelegate(LogListView, ReportHotTrack | ReportGridLines));
    // "Time" takes the width left over.
    columns_ =
        new ReportColumns(LogListView, {0, 120, 120, header->defaultSectionSize()}, LogColumnTime);
    // The connection is made for each view `MakeList` builds, so a rebuilt list's header still
    // sorts.
    connect(header, &QHeaderView::sectionClicked, this, &LogViewer::LogListViewColumnClick);
}

void LogViewer::acViewPortLogExecute(PortWatch &watch)
{
    LoadPortLog(watch);
    exec();
}

void LogViewer::acViewFullLogExecute(PortWatchList &ports)
{
    LoadFullLog(ports);
    exec();
}

void LogViewer::LoadPortLog(PortWatch &watch)
{
    RemoveAllRows();
    LoadLog(watch.Log, TcpPortOf(watch.LocalPort));
}

void LogViewer::LoadFullLog(PortWatchList &ports)
{
    RemoveAllRows();
    // Counting every port's rows first lets one `Reserve` cover the full log, instead of growth
    // log by log.
    std::size_t rows = 0;
    for (std::size_t i = 0; i < ports.size(); ++i)
        rows += ports[i].Log.size();
    rows_.Reserve(rows);
    for (std::size_t i = 0; i < ports.size(); ++i)
        LoadLog(ports[i].Log, TcpPortOf(ports[i].LocalPort));
}

void LogViewer::LoadLog(ConnectionLog &log, int64_t watchedPort)
{
    shownLogs_.push_back(&log);
    rows_.Add(log, watchedPort);
    order_.Descending = false;
    // The model is reset after each log, so the view's row count matches `rows_`.
    model_->Reset(int(rows_.size()));
}

void LogViewer::RemoveAllRows()
{
    // The model drops to zero rows before `rows_` is cleared, so the view never asks for text of
    // rows that are gone.
    model_->Reset(0);
    rows_.Clear();
    shownLogs_.clear();
}

void LogViewer::setVisible(bool visible)
{
    // Before QDialog centres the viewer on its main window.
    if (visible)
        FitToColumns();
    QDialog::setVisible(visible);
}

void LogViewer::FitToColumns()
{
    columns_->Fit();
    // Room for the vertical scroll bar only when the rows will need it.
    const QAbstractItemView *view = LogListView;
    const int frame = 2 * LogListView->frameWidth();
    // The height is estimated as row 0's hint times the row count; `max` turns a negative hint for
    // an empty list into 0.
    const int rowsHeight = model_->rowCount() * std::max(0, view->sizeHintForRow(0));
    const bool scrolls =
        rowsHeight > ListSize.height() - frame - LogListView->header()->sizeHint().height();
    const int needed =
        columns_->NeededWidth() + frame +
        (scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, LogListView) : 0);
    // Example: columns needing 500 pixels with a frame of 2 and no scroll bar give needed 502 and
    // extra 93. The dialog becomes 520 wide, the list 502, and OK moves to x 437.
    int extra = std::max(0, needed - ListSize.width());
    if (const QScreen *shown = screen())
        extra = std::min(extra, std::max(0, shown->availableGeometry().width() - FormSize.width()));
    setFixedSize(FormSize.width() + extra, FormSize.height());
    LogListView->resize(ListSize.width() + extra, ListSize.height());
    Button2->move(OkPosition.x() + extra, OkPosition.y());
}

void LogViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void LogViewer::FormShow()
{
    order_ = LogSortOrder{};
    SortRows();
}

void LogViewer::LogListViewColumnClick(int column)
{
    order_.Click(column);
    SortRows();
}

void LogViewer::bnClearClick()
{
    if (shownLogs_.empty())
        return;
    // The rows point into the logs: they go first.
    const std::vector<ConnectionLog *> logs = shownLogs_;
    RemoveAllRows();
    for (ConnectionLog *log : logs)
        log->clear();
    // Closing through `accept` goes through `done`, which rebuilds the list.
    accept();
}

void LogViewer::Button2Click()
{
    accept();
}

void LogViewer::done(int result)
{
    QDialog::done(result);
    // A flood's rows are memory the viewer no longer needs. The tree view
    // keeps its own record of every row it showed after the rows are gone
    // (tens of MiB for a flood), so a new one takes its place.
    RemoveAllRows();
    // `deleteLater` defers deleting the old view to the event loop instead of deleting it while
    // the close is being handled.
    LogListView->hide();
    LogListView->deleteLater();
    MakeList();
    // The new view is the last child created, so the tab order is set again to list, Clear, then
    // OK.
    setTabOrder(LogListView, bnClear);
    setTabOrder(bnClear, Button2);
}

void LogViewer::SortRows()
{
    rows_.Sort(order_.Column, order_.Descending);
    LogListView->header()->setSortIndicator(order_.Column, order_.Descending ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder);
    // The model is reset after the sort, so the view fetches every cell again in the new order.
    model_->Reset(int(rows_.size()));
}

} // namespace zelto::monitor
