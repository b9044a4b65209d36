#pragma once
// The URL history dialog: one user's history as date, time, host and URL,
// newest first, filtered as you type. The rows come from a table model over
// a copy of the history that shares its lines, so a history of a million
// lines opens at once.

#include "proxy/model/UrlHistory.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

namespace zelto::proxy {

class HistoryTable;

class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit HistoryDialog(QWidget *parent = nullptr);

    // Shows a copy of the history (oldest line first) of the user named
    // `userName`; the filter starts empty.
    void ShowHistory(UrlHistory history, const QString &userName = {});
    HistoryTable *Table() const { return table_; }
    // Runs the filter typed so far now, instead of after the typing pause.
    void ApplyFilter();

    // Asks before Clear empties the history; true for OK. Clear closes the
    // dialog with the OK result only when the answer is OK. A question box
    // unless replaced.
    std::function<bool(const QString &text, const QString &caption)> AskOkCancel;

    QLineEdit *edFilter;
    QCheckBox *cbFrom;
    QDateEdit *deFrom;
    QCheckBox *cbTo;
    QDateEdit *deTo;
    QTreeView *lwHistory;
    QLineEdit *edURL; // the selected row's whole URL, to read and copy
    QLabel *lbCount;
    QPushButton *btClear;
    QPushButton *btClose; // default; closes with the Cancel result

    void done(int result) override;

private:
    void clearClicked();
    void showSelected();
    void fitColumns();
    void showCount();

    HistoryTable *table_;
    QTimer *typingPause_;
    QString userName_;
};

} // namespace zelto::proxy
