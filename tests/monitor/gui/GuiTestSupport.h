/*
 * Gives the window tests a shared fixture. SetUp builds a MonitorWindow and gives it an About
 * dialog and a port dialog, both parented to it. It points the port dialog's adapter query at the
 * fixture's `adapters` member and routes message boxes and opened URLs into recorders that the
 * tests read. Tests drive commands through the window's actions, looked up by object name on each
 * call. They work the modal port dialog through RunDialog, whose callback runs while the dialog's
 * own event loop is running. TearDown destroys the window, and both dialogs with it.
 */
#pragma once
// The main window with its port dialog, a fixed adapter list, and seams that
// answer message boxes and catch opened addresses.

#include "common/gui/AboutDialog.h"
#include "monitor/gui/MonitorWindow.h"
#include "monitor/gui/PortDialog.h"

#include "tests/support/MessageTestSupport.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace monitortest {

inline std::vector<zelto::monitor::AdapterInfo> FixedAdapters()
{
    return {
        {QNetworkInterface::Loopback, "lo", {"127.0.0.1"}},
        {QNetworkInterface::Ethernet, "eth1", {}}, // no address: left out
        {QNetworkInterface::Ethernet, "eth0", {"192.168.1.10", "10.0.0.5"}},
    };
}

// The window's actions, found by their object names.
inline zelto::monitor::MonitorActions FindActions(const QObject &window)
{
    // Each member is found afresh by its object name, so the struct shows the window as it is at
    // the moment of the call; nothing is cached.
    zelto::monitor::MonitorActions a;
    const auto find = [&](const char *name) {
        return testsupport::Child<QAction>(window, QLatin1String(name));
    };
    a.acNewProject = find("acNewProject");
    a.acOpenProject = find("acOpenProject");
    a.acSaveProject = find("acSaveProject");
    a.acSaveProjectAs = find("acSaveProjectAs");
    a.acExit = find("acExit");
    a.acStartMonitoring = find("acStartMonitoring");
    a.acStopMonitor = find("acStopMonitor");
    a.acAddPort = find("acAddPort");
    a.acEditPort = find("acEditPort");
    a.acDelPort = find("acDelPort");
    a.acViewPortLog = find("acViewPortLog");
    a.acViewFullLog = find("acViewFullLog");
    a.acViewSources = find("acViewSources");
    a.acViewChart = find("acViewChart");
    a.acHowToUse = find("acHowToUse");
    a.acHomePage = find("acHomePage");
    a.acMailToUs = find("acMailToUs");
    a.acAbout = find("acAbout");
    a.acSystemLog = find("acSystemLog");
    a.acIgnoreList = find("acIgnoreList");
    a.acLogRetention = find("acLogRetention");
    // The group is read from the start action; if that action is not found, the group stays null.
    a.MonitoringGroup = a.acStartMonitoring ? a.acStartMonitoring->actionGroup() : nullptr;
    return a;
}

class MainFormTest : public ::testing::Test
{
protected:
    // Looked up again on every call rather than stored.
    zelto::monitor::MonitorActions Actions() const { return FindActions(*form); }
    QTreeWidget *PortsListView() const
    {
        return testsupport::Child<QTreeWidget>(*form, QStringLiteral("PortsListView"));
    }
    zelto::monitor::PortWatchList &Ports() const { return form->Monitor().Ports(); }

    void SetUp() override
    {
        form = std::make_unique<zelto::monitor::MonitorWindow>();
        // Attempts made by the tests stay out of the machine's system log.
        form->Monitor().Alerts().Log().SetSocketPath(std::string());
        // Both dialogs take the window as parent, so the raw pointers below stay valid exactly as
        // long as `form` and are freed with it.
        about = new AboutDialog(QStringLiteral("Zelto IDS"), QString(), form.get());
        edit = new zelto::monitor::PortDialog(form.get());
        form->SetAboutForm(about);
        form->SetEditPortForm(edit);
        // The lambda returns the member's current value at each query, so a test that reassigns
        // `adapters` changes what the next opening of the dialog offers.
        edit->SetAdapterSource([this] { return adapters; });
        // Message boxes go to the recorder, which logs each one in `messages` and answers
        // questions from `answers` in order.
        form->SetMessageBox(boxes.Fn());
        // Opened URLs are only recorded; returning true tells the window that the opening worked.
        form->SetUrlOpener([this](const QUrl &url) {
            urls.push_back(url);
            return true;
        });
    }
    // Resetting here destroys the window while the fixture members it was given are still alive.
    void TearDown() override { form.reset(); }

    // Triggers `action` and, once the port dialog is up, lets `inDialog`
    // work on it before it is accepted or rejected.
    void RunDialog(QAction *action,
                   const std::function<void(zelto::monitor::PortDialog &)> &inDialog, bool accept)
    {
        // WhileModal triggers the action and runs the body once the dialog is modal; it returns
        // false if the dialog never showed.
        const bool shown = testsupport::WhileModal(
            *edit, [action] { action->trigger(); },
            [&] {
                if (inDialog)
                    inDialog(*edit);
                // Accepting or rejecting ends the dialog's modal loop and lets the command finish
                // with that result.
                accept ? edit->accept() : edit->reject();
            });
        EXPECT_TRUE(shown) << "the port dialog was not shown";
    }

    void AddPort(const QString &port, const QString &address)
    {
        RunDialog(
            Actions().acAddPort,
            [&](zelto::monitor::PortDialog &dialog) {
                dialog.edPort->setText(port);
                SelectAddress(dialog, address);
            },
            true);
    }

    static void SelectAddress(zelto::monitor::PortDialog &dialog, const QString &address)
    {
        for (int i = 0; i < dialog.cbAdapter->count(); ++i) {
            dialog.cbAdapter->setCurrentIndex(i);
            const int at = dialog.cbAddress->findText(address);
            if (at >= 0) {
                dialog.cbAddress->setCurrentIndex(at);
                return;
            }
        }
        // Reached only when no adapter offers the text; the dialog is then left on the last
        // adapter.
        ADD_FAILURE() << "address not offered: " << address.toStdString();
    }

    // A row that does not exist yields "<no row>" instead of a null dereference, so a missing row
    // fails as a readable mismatch.
    QString Cell(int row, int column) const
    {
        QTreeWidgetItem *item = PortsListView()->topLevelItem(row);
        return item ? item->text(column) : QStringLiteral("<no row>");
    }

    void SelectRow(int row) { PortsListView()->setCurrentItem(PortsListView()->topLevelItem(row)); }

    std::unique_ptr<zelto::monitor::MonitorWindow> form;
    AboutDialog *about = nullptr;
    zelto::monitor::PortDialog *edit = nullptr;
    // Starts as the fixed list in every test; an empty optional here makes the dialog see a failed
    // query.
    std::optional<std::vector<zelto::monitor::AdapterInfo>> adapters = FixedAdapters();
    testsupport::MessageRecorder boxes;
    // These are references into the recorder, so clearing or filling them changes what the message
    // box hook uses.
    std::vector<testsupport::ShownMessage> &messages = boxes.Shown;
    std::deque<QMessageBox::StandardButton> &answers = boxes.Answers; // to questions, in order
    std::vector<QUrl> urls;
};

} // namespace monitortest
