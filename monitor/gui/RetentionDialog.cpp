/*
 * Builds the log retention dialog and converts between its three radio choices and a LogRetention
 * value. SetRetention checks the button for the given rule and loads the count into that rule's
 * spin box, leaving the other box at its last value. Retention reads the same widgets back.
 * UpdateFields is connected to every radio button's toggled signal and enables only the spin box
 * of the checked rule.
 */
#include "monitor/gui/RetentionDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zelto::monitor {

namespace {

// These start values stay in the spin boxes until a retention with the matching rule is set.
constexpr int DefaultDays = 30;
constexpr int DefaultLines = 100000;

} // namespace

RetentionDialog::RetentionDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RetentionForm"));
    setWindowTitle(QStringLiteral("Log retention"));

    rbKeepAll = new QRadioButton(QStringLiteral("Keep the &whole log"), this);
    rbKeepAll->setObjectName(QStringLiteral("rbKeepAll"));
    rbKeepDays = new QRadioButton(QStringLiteral("Keep the last"), this);
    rbKeepDays->setObjectName(QStringLiteral("rbKeepDays"));
    rbKeepLines = new QRadioButton(QStringLiteral("Keep the last"), this);
    rbKeepLines->setObjectName(QStringLiteral("rbKeepLines"));
    seDays = new QSpinBox(this);
    seDays->setObjectName(QStringLiteral("seDays"));
    // Up to 36500 days; QSpinBox::setValue clamps larger counts, so a count of 50000 shows as
    // 36500.
    seDays->setRange(1, 36500);
    seDays->setValue(DefaultDays);
    seLines = new QSpinBox(this);
    seLines->setObjectName(QStringLiteral("seLines"));
    // The upper bound stays within int, which is what QSpinBox holds.
    seLines->setRange(1, 999999999);
    seLines->setGroupSeparatorShown(true);
    seLines->setValue(DefaultLines);
    // Switching choices toggles two buttons, one off and one on. UpdateFields runs for each, and
    // its result depends only on the current check state.
    for (QRadioButton *choice : {rbKeepAll, rbKeepDays, rbKeepLines})
        connect(choice, &QRadioButton::toggled, this, &RetentionDialog::UpdateFields);

    auto *note = new QLabel(
        QStringLiteral("Older lines are dropped from the logs when the project is saved."), this);
    note->setWordWrap(true);

    // What each field does, in one line.
    rbKeepAll->setToolTip(QStringLiteral("Keep every line of every log"));
    rbKeepDays->setToolTip(
        QStringLiteral("At each save, drop log lines older than this many days"));
    seDays->setToolTip(QStringLiteral("How many days of log lines the project keeps"));
    rbKeepLines->setToolTip(
        QStringLiteral("At each save, keep only the newest lines of each port's log"));
    seLines->setToolTip(QStringLiteral("How many lines of each port's log the project keeps"));

    bnOK = new QPushButton(QStringLiteral("OK"), this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setDefault(true);
    bnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *grid = new QGridLayout;
    grid->addWidget(rbKeepAll, 0, 0, 1, 3);
    grid->addWidget(rbKeepDays, 1, 0);
    grid->addWidget(seDays, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("days"), this), 1, 2);
    grid->addWidget(rbKeepLines, 2, 0);
    grid->addWidget(seLines, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("lines of each port"), this), 2, 2);
    grid->setColumnStretch(2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bnOK);
    buttons->addWidget(bnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(note);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A default-constructed LogRetention checks a button before the first showing.
    SetRetention(LogRetention());
}

void RetentionDialog::SetRetention(const LogRetention &retention)
{
    switch (retention.Keep) {
    case LogRetention::Rule::KeepAll:
        rbKeepAll->setChecked(true);
        break;
    case LogRetention::Rule::Days:
        rbKeepDays->setChecked(true);
        // Count is narrowed to int for the spin box; values outside its range are clamped.
        seDays->setValue(int(retention.Count));
        break;
    case LogRetention::Rule::Lines:
        rbKeepLines->setChecked(true);
        seLines->setValue(int(retention.Count));
        break;
    }
    UpdateFields();
}

LogRetention RetentionDialog::Retention() const
{
    // When neither Days nor Lines is checked, the default-constructed retention is returned as it
    // is.
    LogRetention retention;
    if (rbKeepDays->isChecked()) {
        retention.Keep = LogRetention::Rule::Days;
        retention.Count = seDays->value();
    } else if (rbKeepLines->isChecked()) {
        retention.Keep = LogRetention::Rule::Lines;
        retention.Count = seLines->value();
    }
    return retention;
}

void RetentionDialog::UpdateFields()
{
    seDays->setEnabled(rbKeepDays->isChecked());
    seLines->setEnabled(rbKeepLines->isChecked());
}

} // namespace zelto::monitor
