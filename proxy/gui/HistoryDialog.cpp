#include "proxy/gui/HistoryDialog.h"

#include "common/core/Text.h"
#include "common/gui/ReportColumns.h"
#include "common/gui/ReportDelegate.h"
#include "proxy/gui/DialogFrame.h"
#include "proxy/model/AdminText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zelto::proxy {

HistoryDialog::HistoryDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(QStringLiteral("History"));
    auto *layout = new QVBoxLayout(this);
    lwHistory = new QTreeWidget(this);
    lwHistory->setObjectName(QStringLiteral("lwHistory"));
    lwHistory->setRootIsDecorated(false);
    lwHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    lwHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lwHistory->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Time"),
                                QStringLiteral("Host"), QStringLiteral("URL")});
    lwHistory->header()->setSectionsClickable(false);
    lwHistory->setItemDelegate(new ReportDelegate(lwHistory, ReportHotTrack));
    // "URL" takes the width left over.
    new ReportColumns(lwHistory, {80, 80, 120, 0}, 3);
    layout->addWidget(lwHistory, 1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    btClear = new QPushButton(QStringLiteral("Clear"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setDefault(true);
    connect(btClear, &QPushButton::clicked, this, &QDialog::accept);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(btClear);
    row->addWidget(btClose);
    layout->addLayout(row);
    FixClientSize(this, 435, 328);
}

void HistoryDialog::ShowLines(const std::vector<std::string> &lines)
{
    lwHistory->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(qsizetype(lines.size()));
    for (const auto &line : lines) {
        const HistoryFields f = SplitHistoryLine(line);
        items.append(new QTreeWidgetItem(QStringList{ToQString(f.Date), ToQString(f.Time),
                                                     ToQString(f.Host), ToQString(f.URL)}));
    }
    lwHistory->addTopLevelItems(items);
}

} // namespace zelto::proxy
