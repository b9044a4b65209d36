#pragma once
// The sources view: the project's attempts grouped by remote address, one
// row per source with its count, the ports it tried and when it was first
// and last seen. Headings sort as the log viewer's do. The grouping and
// ordering are the core's (AttemptSources.h); the dialog only shows them.

#include "monitor/core/AttemptSources.h"

#include <QDialog>

#include <vector>

class QLabel;
class QPushButton;
class QTreeView;

namespace zelto::monitor {

class RowTextModel;

class SourcesView : public QDialog
{
    Q_OBJECT

public:
    explicit SourcesView(QWidget *parent = nullptr);

    // Fills the view from every port's log and shows it modally.
    void acViewSourcesExecute(const PortWatchList &ports);
    // The same filling without showing; the order starts with the most
    // attempts first.
    void Load(const PortWatchList &ports);
    void ColumnClick(int column);

    const std::vector<AttemptSource> &Sources() const { return sources_; }
    const LogSortOrder &SortOrder() const { return order_; }

    QTreeView *SourcesListView = nullptr;
    QLabel *lbSummary = nullptr;
    QPushButton *bnOK = nullptr;

protected:
    // Gives the sources' memory back.
    void done(int result) override;

private:
    void SortRows();

    std::vector<AttemptSource> sources_;
    LogSortOrder order_;
    RowTextModel *model_ = nullptr;
};

} // namespace zelto::monitor
