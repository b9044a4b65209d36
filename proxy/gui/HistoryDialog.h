#pragma once
// The URL history dialog: one user's history as date, time, host and URL.

#include <QDialog>

#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace zelto::proxy {

class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget *parent = nullptr);

    // Replaces the rows with the given history lines, split at their first
    // three backslashes.
    void ShowLines(const std::vector<std::string> &lines);

    QTreeWidget *lwHistory;
    QPushButton *btClear; // closes with the OK result
    QPushButton *btClose; // default; closes with the Cancel result
};

} // namespace zelto::proxy
