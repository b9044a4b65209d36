#pragma once
// "Log retention": how much of each port's log the project keeps when it is
// saved (the whole log, the last N days, or the last N lines of each port).

#include "monitor/core/LogRetention.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace zelto::monitor {

class RetentionDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RetentionDialog(QWidget *parent = nullptr);

    void SetRetention(const LogRetention &retention);
    LogRetention Retention() const;

    QRadioButton *rbKeepAll = nullptr;
    QRadioButton *rbKeepDays = nullptr;
    QRadioButton *rbKeepLines = nullptr;
    QSpinBox *seDays = nullptr;
    QSpinBox *seLines = nullptr;
    QPushButton *bnOK = nullptr;
    QPushButton *bnCancel = nullptr;

private:
    void UpdateFields();
};

} // namespace zelto::monitor
