#pragma once
// A read-only table model whose cells are texts the caller computes on
// demand: the rows stay in the caller's own form (log rows, sources), and a
// view draws only what it shows, so even long lists cost no widget items.

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

namespace zelto::monitor {

class RowTextModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using TextFn = std::function<QString(int row, int column)>;

    RowTextModel(QStringList headings, TextFn text, QObject *parent = nullptr);

    // The rows changed (new ones, another order): every view reads them anew.
    void Reset(int rows);
    // Columns whose texts are numbers are aligned to the right.
    void SetNumberColumns(std::vector<int> columns) { numberColumns_ = std::move(columns); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QStringList headings_;
    TextFn text_;
    std::vector<int> numberColumns_;
    int rows_ = 0;
};

} // namespace zelto::monitor
