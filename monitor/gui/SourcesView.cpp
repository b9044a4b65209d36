/*
 * Builds the sources dialog around a RowTextModel whose cells are read straight out of sources_,
 * so the table holds no copies of the texts. Load groups every port's log into sources_, sums the
 * attempts for the summary and sorts by most attempts; a heading click changes order_ and sorts
 * again. Each sort ends with a model reset, because the model knows only a row count and reads
 * rows by index. done resets the model to zero rows before it frees sources_.
 */
#include "monitor/gui/SourcesView.h"

#include "common/core/Text.h"
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"
#include "monitor/gui/RowTextModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace zelto::monitor {

namespace {

// The order every Load starts from: the attempts column, descending.
const LogSortOrder MostAttemptsFirst{SourceColumnAttempts, true};

} // namespace

SourcesView::SourcesView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SourcesForm"));
    setWindowTitle(QStringLiteral("Sources"));
    resize(860, 420);

    QStringList headings;
    for (const char *caption : SourceColumnCaptions())
        headings << QString::fromLatin1(caption);
    // The lambda indexes sources_ directly, so the row count given to Reset must never exceed
    // sources_.size(); SortRows and done keep to that.
    model_ = new RowTextModel(
        headings,
        [this](int row, int column) {
            return ToQString(SourceText(sources_[std::size_t(row)], column));
        },
        this);
    model_->SetNumberColumns({SourceColumnAttempts, SourceColumnPorts});

    SourcesListView = new QTreeView(this);
    SourcesListView->setObjectName(QStringLiteral("SourcesListView"));
    SourcesListView->setRootIsDecorated(false);
    SourcesListView->setUniformRowHeights(true);
    SourcesListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    SourcesListView->setModel(model_);
    SourcesListView->setItemDelegate(
        new ReportDelegate(SourcesListView, ReportHotTrack | ReportGridLines));
    QHeaderView *header = SourcesListView->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // "Ports tried" takes the width left over: a scan's list is the long one.
    new ReportColumns(SourcesListView, {110, 60, 50, 120, 130, 130}, SourceColumnPortsTried);
    // The view itself never sorts: a click goes to ColumnClick, which reorders sources_ and sets
    // the indicator by hand.
    connect(header, &QHeaderView::sectionClicked, this, &SourcesView::ColumnClick);

    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    bnOK = new QPushButton(QStringLiteral("OK"), this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setDefault(true);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lbSummary, 1);
    buttons->addWidget(bnOK);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(SourcesListView, 1);
    layout->addLayout(buttons);
}

void SourcesView::acViewSourcesExecute(const PortWatchList &ports)
{
    Load(ports);
    exec();
}

void SourcesView::Load(const PortWatchList &ports)
{
    sources_ = GroupSources(ports);
    // The total is summed in size_t and printed through QLocale, so large counts get the locale's
    // digit grouping.
    std::size_t attempts = 0;
    for (const AttemptSource &source : sources_)
        attempts += source.Attempts;
    lbSummary->setText(QStringLiteral("%1 attempts from %2 sources")
                           .arg(QLocale().toString(qulonglong(attempts)),
                                QLocale().toString(qulonglong(sources_.size()))));
    // A heading clicked during an earlier showing is forgotten: each Load starts over from most
    // attempts first.
    order_ = MostAttemptsFirst;
    SortRows();
}

void SourcesView::done(int result)
{
    QDialog::done(result);
    // A flood's sources are memory the view no longer needs.
    model_->Reset(0);
    // Swapping with an empty vector gives back the capacity as well, which clear() would keep; the
    // model already has zero rows, so nothing reads the freed rows.
    std::vector<AttemptSource>().swap(sources_);
}

void SourcesView::ColumnClick(int column)
{
    order_.Click(column);
    SortRows();
}

void SourcesView::SortRows()
{
    // The data itself is reordered, then the indicator mirrors order_, and the reset makes every
    // view read the rows in their new order.
    SortSources(sources_, order_.Column, order_.Descending);
    SourcesListView->header()->setSortIndicator(
        order_.Column, order_.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    model_->Reset(int(sources_.size()));
}

} // namespace zelto::monitor
