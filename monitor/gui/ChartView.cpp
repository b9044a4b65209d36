/*
 * A dialog that lets the user choose one port or all of them, and a span, then counts the attempts
 * with CountAttempts and shows them in an AttemptsChart with a total line below it.
 * acViewChartExecute loads the list, runs the dialog modally and then forgets the list. ports_
 * points at the caller's list only during that time, and Refresh does nothing while it is null.
 * Each change to either combo box recounts from scratch at the time clock_ gives.
 */
#include "monitor/gui/ChartView.h"

#include "common/core/Sockets.h"
#include "common/core/Text.h"
#include "monitor/gui/AttemptsChart.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelto::monitor {

ChartView::ChartView(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChartForm"));
    setWindowTitle(QStringLiteral("Attempts over time"));

    cbPort = new QComboBox(this);
    cbPort->setObjectName(QStringLiteral("cbPort"));
    cbSpan = new QComboBox(this);
    cbSpan->setObjectName(QStringLiteral("cbSpan"));
    cbSpan->addItem(QStringLiteral("Last 24 hours, per hour"));
    cbSpan->addItem(QStringLiteral("Last 30 days, per day"));
    Chart = new AttemptsChart(this);
    lbTotal = new QLabel(this);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    // What each field does, in one line.
    cbPort->setToolTip(QStringLiteral("Count the attempts on all ports or on one port"));
    cbSpan->setToolTip(QStringLiteral(
        "Attempts per hour over the last 24 hours, or per day over the last 30 days"));

    bnOK = new QPushButton(QStringLiteral("OK"), this);
    bnOK->setObjectName(QStringLiteral("bnOK"));
    bnOK->setDefault(true);
    connect(bnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Load's clear and addItem also fire currentIndexChanged; Refresh ignores those calls, because
    // ports_ is null until filling ends.
    connect(cbPort, &QComboBox::currentIndexChanged, this, &ChartView::Refresh);
    connect(cbSpan, &QComboBox::currentIndexChanged, this, &ChartView::Refresh);

    auto *choices = new QHBoxLayout;
    auto *portLabel = new QLabel(QStringLiteral("&Port:"), this);
    portLabel->setBuddy(cbPort);
    auto *spanLabel = new QLabel(QStringLiteral("&Time:"), this);
    spanLabel->setBuddy(cbSpan);
    choices->addWidget(portLabel);
    choices->addWidget(cbPort);
    choices->addSpacing(12);
    choices->addWidget(spanLabel);
    choices->addWidget(cbSpan);
    choices->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lbTotal, 1);
    bottom->addWidget(bnOK);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addLayout(choices);
    layout->addWidget(Chart, 1);
    layout->addLayout(bottom);
}

void ChartView::acViewChartExecute(const PortWatchList &ports, std::optional<std::size_t> row)
{
    Load(ports, row);
    exec();
    // Cleared after exec, so the pointer does not outlive the caller's list.
    ports_ = nullptr;
}

void ChartView::Load(const PortWatchList &ports, std::optional<std::size_t> row)
{
    ports_ = nullptr; // no counting while the choices are filled
    cbPort->clear();
    cbPort->addItem(QStringLiteral("All ports"));
    for (std::size_t i = 0; i < ports.size(); ++i)
        cbPort->addItem(QStringLiteral("%1 (%2)")
                            .arg(TcpPortOf(ports[i].LocalPort))
                            .arg(ToQString(ports[i].LocalAddress)));
    // Entry 0 is "All ports", so row 2 selects entry 3; an absent or out-of-range row selects all
    // ports.
    cbPort->setCurrentIndex(row && *row < ports.size() ? int(*row) + 1 : 0);
    ports_ = &ports;
    Refresh();
}

void ChartView::Refresh()
{
    if (ports_ == nullptr)
        return;
    const int chosen = cbPort->currentIndex();
    // The inverse mapping: entry 3 gives row 2, and entry 0 gives no row, meaning all ports.
    const std::optional<std::size_t> row =
        chosen > 0 ? std::optional<std::size_t>(std::size_t(chosen - 1)) : std::nullopt;
    // Only the second entry counts 30 days; any other index, including -1 for an empty box, counts
    // 24 hours.
    const TimelineSpan span =
        cbSpan->currentIndex() == 1 ? TimelineSpan::Last30Days : TimelineSpan::Last24Hours;
    AttemptTimeline timeline = CountAttempts(*ports_, row, span, clock_());
    const QLocale locale;
    QString total =
        QStringLiteral("%1 attempts in this time").arg(locale.toString(qlonglong(timeline.Total)));
    // Attempts outside the span are mentioned only when there are some.
    if (timeline.Outside > 0)
        total +=
            QStringLiteral(", %1 outside it").arg(locale.toString(qlonglong(timeline.Outside)));
    lbTotal->setText(total);
    Chart->SetTimeline(std::move(timeline));
}

} // namespace zelto::monitor
