#pragma once
// The main window with its port dialog, a fixed adapter list, and seams that
// answer message boxes and catch opened addresses.

#include "AboutUnit.h"
#include "EditPortUnit.h"
#include "IDSMainUnit.h"

#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace monitortest {

struct ShownMessage
{
    QWidget *Owner;
    QMessageBox::Icon Icon;
    QString Title;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

// Loopback, an adapter of type 71 and an Ethernet adapter with two addresses, so the address box
// can offer more than one choice for a single adapter.
inline std::vector<zelto::monitor::AdapterInfo> FixedAdapters()
{
    return {
        {zelto::monitor::AdapterLoopback, {"127.0.0.1"}},
        {71, {"10.9.9.9"}}, // wireless: left out
        {zelto::monitor::AdapterEthernet, {"192.168.1.10", "10.0.0.5"}},
    };
}

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<zelto::monitor::TZeltoIDSMainForm>();
        about = new TAboutForm(QStringLiteral("Zelto IDS"), QString(), form.get());
        edit = new zelto::monitor::TEditPortForm(form.get());
        form->SetAboutForm(about);
        form->SetEditPortForm(edit);
        // Reads the member when called, so a test may replace `adapters` before it opens the
        // dialog.
        edit->SetAdapterSource([this] { return adapters; });
        // Records each message with its owner and buttons, and returns `answer` as the user's
        // choice. A test sets `answer` before the action that asks.
        form->SetMessageBox([this](QWidget *owner, QMessageBox::Icon icon, const QString &title,
                                   const QString &text, QMessageBox::StandardButtons buttons) {
            messages.push_back({owner, icon, title, text, buttons});
            return answer;
        });
        form->SetUrlOpener([this](const QUrl &url) {
            urls.push_back(url);
            return true;
        });
    }
    void TearDown() override { form.reset(); }

    // Triggers `action` and, once the port dialog is up, lets `inDialog`
    // work on it before it is accepted or rejected.
    void RunDialog(QAction *action,
                   const std::function<void(zelto::monitor::TEditPortForm &)> &inDialog,
                   bool accept)
    {
        bool ran = false;
        QTimer poll;
        poll.setInterval(5);
        // Every 5 ms the timer checks whether the port dialog has become the active modal widget.
        // It then runs the caller's work once, and `ran` keeps later ticks from repeating it.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (QApplication::activeModalWidget() != edit || ran)
                return;
            ran = true;
            poll.stop();
            if (inDialog)
                inDialog(*edit);
            accept ? edit->accept() : edit->reject();
        });
        poll.start();
        action->trigger();
        // If the dialog never became modal, the work never ran and the test fails here.
        EXPECT_TRUE(ran) << "the port dialog was not shown";
    }

    // Opens the Add Port dialog, types `port`, picks `address` and accepts.
    void AddPort(const QString &port, const QString &address)
    {
        RunDialog(
            form->Actions.acAddPort,
            [&](zelto::monitor::TEditPortForm &dialog) {
                dialog.edPort->setText(port);
                SelectAddress(dialog, address);
            },
            true);
    }

    static void SelectAddress(zelto::monitor::TEditPortForm &dialog, const QString &address)
    {
        // The address box is looked up after each adapter is chosen, so every adapter is tried in
        // turn until one offers `address`.
        for (int i = 0; i < dialog.cbAdapter->count(); ++i) {
            dialog.cbAdapter->setCurrentIndex(i);
            const int at = dialog.cbAddress->findText(address);
            if (at >= 0) {
                dialog.cbAddress->setCurrentIndex(at);
                return;
            }
        }
        ADD_FAILURE() << "address not offered: " << address.toStdString();
    }

    // The text of one cell in the ports list, or "<no row>" when the row does not exist, so a
    // failing check shows a readable value.
    QString Cell(int row, int column) const
    {
        QTreeWidgetItem *item = form->PortsListView->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row>");
    }

    void SelectRow(int row)
    {
        form->PortsListView->setCurrentItem(form->PortsListView->topLevelItem(row));
    }

    std::unique_ptr<zelto::monitor::TZeltoIDSMainForm> form;
    TAboutForm *about = nullptr;
    zelto::monitor::TEditPortForm *edit = nullptr;
    std::optional<std::vector<zelto::monitor::AdapterInfo>> adapters = FixedAdapters();
    std::vector<ShownMessage> messages;
    // What every recorded message box returns. It is Ok unless a test sets another answer first.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    std::vector<QUrl> urls;
};

} // namespace monitortest
