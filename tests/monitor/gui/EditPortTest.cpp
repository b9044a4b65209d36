/*
 * Checks the port dialog on its own, with a fixed or a failing adapter source and, in the last
 * test, with the machine's real adapters. The adapter source is set before show(), and the checks
 * after show() rely on both lists being filled by then. Choosing an adapter refills the address
 * list, which the tests read back through AddressText(). Enter in the port field is sent from
 * inside exec() by a zero-delay timer, because exec() blocks until the dialog closes.
 */
#include "tests/monitor/gui/GuiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using namespace zelto::monitor;
using namespace monitortest;

namespace {

// Item texts in box order; an empty box gives an empty list, so a failed comparison prints the
// whole content.
QStringList Items(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

TEST(EditPortForm, AdapterAndAddressLists)
{
    TEditPortForm dialog;
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Port properties");
    // eth1 has no address and gets no entry. After the fixed "Any adapter", each adapter shows its
    // type label, a colon, and each address followed by a semicolon.
    EXPECT_EQ(Items(dialog.cbAdapter), (QStringList{"Any adapter", "Loopback adapter :127.0.0.1;",
                                                    "Ethernet adapter :192.168.1.10;10.0.0.5;"}));
    EXPECT_EQ(dialog.cbAdapter->currentIndex(), 0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    EXPECT_EQ(dialog.AddressText(), "Any address");

    // Index 2 is the Ethernet adapter eth0: its two addresses replace the list in their own order,
    // and the first becomes the address text.
    dialog.cbAdapter->setCurrentIndex(2);
    EXPECT_EQ(Items(dialog.cbAddress), (QStringList{"192.168.1.10", "10.0.0.5"}));
    EXPECT_EQ(dialog.AddressText(), "192.168.1.10");
    // Back on "Any adapter", the list is again the single "Any address".
    dialog.cbAdapter->setCurrentIndex(0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    dialog.hide();
}

TEST(EditPortForm, FailedQueryOffersError)
{
    TEditPortForm dialog;
    // An empty optional is how the source reports a failed query.
    dialog.SetAdapterSource([] { return std::optional<std::vector<AdapterInfo>>(); });
    // Added before show(), to see that a failed query leaves the address list untouched.
    dialog.cbAddress->addItem(QStringLiteral("kept"));
    dialog.show();
    EXPECT_EQ(Items(dialog.cbAdapter), (QStringList{"Any adapter", "Error"}));
    // With the query failed, no adapter is chosen at first.
    EXPECT_EQ(dialog.cbAdapter->currentIndex(), -1);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"kept"});
    // Picking "Error" leaves no address to choose.
    dialog.cbAdapter->setCurrentIndex(1);
    EXPECT_EQ(dialog.cbAddress->count(), 0);
    EXPECT_EQ(dialog.AddressText(), "");
    dialog.hide();
}

TEST(EditPortForm, EnterInThePortFieldAccepts)
{
    TEditPortForm dialog;
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    bool accepted = false;
    // Runs once exec() has started its event loop, so the typed port and the Return press reach a
    // dialog that is already modal.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.edPort->setText(QStringLiteral("2121"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.edPort, &press);
    });
    accepted = dialog.exec() == QDialog::Accepted;
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog.PortText(), "2121");
}

TEST(EditPortForm, MachineAdaptersIncludeLoopback)
{
    // Asks the machine itself, so this test needs a loopback interface that carries 127.0.0.1.
    const auto adapters = QueryMachineAdapters();
    ASSERT_TRUE(adapters.has_value());
    bool loopback = false;
    for (const AdapterInfo &adapter : *adapters) {
        // Every reported adapter has a type label and at least one address.
        EXPECT_TRUE(AdapterTypeLabel(adapter.Type).has_value());
        EXPECT_FALSE(adapter.Addresses.empty());
        for (const std::string &address : adapter.Addresses)
            loopback = loopback || address == "127.0.0.1";
    }
    EXPECT_TRUE(loopback);
}
