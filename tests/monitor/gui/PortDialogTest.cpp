/*
 * Exercises the port dialog's adapter and address combo boxes, port and address validation, focus
 * and key handling through its public widgets. Each test gives the dialog a lambda as its adapter
 * source, so the adapter list is fixed or the query fails. It then drives the widgets directly or
 * sends key events. The address list follows the adapter chosen. OK and Enter both run the same
 * checks, and a refusal shows one message box and keeps the dialog open.
 */
#include "tests/monitor/gui/GuiTestSupport.h"

#include "common/core/Text.h"
#include "monitor/core/MonitorEngine.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using namespace zelto::monitor;
using namespace monitortest;

namespace {

// Collects every item text of the combo box in order, so a whole list can be compared in one
// expectation.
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
    PortDialog dialog;
    // The adapter source is set before show(), so the lists below are filled from it when the
    // dialog opens.
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Port properties");
    EXPECT_EQ(Items(dialog.cbAdapter),
              (QStringList{"Any adapter", "lo — 127.0.0.1", "eth0 — 192.168.1.10, 10.0.0.5"}));
    // With "Any adapter" selected at index 0, the address list offers only "Any address".
    EXPECT_EQ(dialog.cbAdapter->currentIndex(), 0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    EXPECT_EQ(dialog.AddressText(), "Any address");

    // Index 2 is the eth0 entry; choosing it refills the address list with its addresses and
    // selects the first.
    dialog.cbAdapter->setCurrentIndex(2);
    EXPECT_EQ(Items(dialog.cbAddress), (QStringList{"192.168.1.10", "10.0.0.5"}));
    EXPECT_EQ(dialog.AddressText(), "192.168.1.10");
    // Going back to index 0 puts the single "Any address" item back in place of the adapter's
    // addresses.
    dialog.cbAdapter->setCurrentIndex(0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    dialog.hide();
}

TEST(EditPortForm, FailedQueryOffersError)
{
    PortDialog dialog;
    // An empty optional stands for a failed adapter query.
    dialog.SetAdapterSource([] { return std::optional<std::vector<AdapterInfo>>(); });
    // This item is added before show() to check that a failed query leaves the address list as it
    // was.
    dialog.cbAddress->addItem(QStringLiteral("kept"));
    dialog.show();
    EXPECT_EQ(Items(dialog.cbAdapter), (QStringList{"Any adapter", "Error"}));
    // After a failed query no adapter is selected, so the address list is not rebuilt and "kept"
    // survives.
    EXPECT_EQ(dialog.cbAdapter->currentIndex(), -1);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"kept"});
    // Picking "Error" leaves no address to choose.
    dialog.cbAdapter->setCurrentIndex(1);
    EXPECT_EQ(dialog.cbAddress->count(), 0);
    EXPECT_EQ(dialog.AddressText(), "");
    dialog.hide();
}

TEST(EditPortForm, OpensWithThePortSelectedSoTypingReplacesIt)
{
    PortDialog dialog;
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    dialog.edPort->setText(QStringLiteral("2402"));
    // A zero-delay timer runs only once exec() has started its event loop, so the focus and
    // selection are checked on the dialog as it is shown.
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.focusWidget(), dialog.edPort);
        EXPECT_EQ(dialog.edPort->selectedText(), "2402");
        // Both keys go to the port field while its whole text is selected: the first replaces
        // "2402" and the second appends, giving "23".
        for (const Qt::Key key : {Qt::Key_2, Qt::Key_3}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(key)));
            QApplication::sendEvent(dialog.edPort, &press);
        }
        dialog.accept();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.PortText(), "23");
}

TEST(EditPortForm, EnterInThePortFieldAccepts)
{
    PortDialog dialog;
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    bool accepted = false;
    // The text is set inside the running dialog, so the Return key reaches a field that already
    // holds the port.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.edPort->setText(QStringLiteral("2121"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.edPort, &press);
    });
    // exec() returns Accepted only if Return in the port field accepted the dialog.
    accepted = dialog.exec() == QDialog::Accepted;
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog.PortText(), "2121");
}

// OK and Enter take the port only as a whole number from 1 to 65535; any
// other text brings a message naming it, and the dialog stays open.
TEST(EditPortForm, OkTakesOnlyAPortFrom1To65535)
{
    PortDialog dialog;
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    struct Case
    {
        const char *text;
        std::optional<uint16_t> port;
    };
    // Valid cases give the expected port; nullopt marks text that must be refused, including
    // surrounding spaces only in the accepted " 21 " case, zero, a value just past 65535 and a
    // sign.
    for (const Case &c :
         {Case{"8080", 8080}, Case{" 21 ", 21}, Case{"65535", 65535}, Case{"", std::nullopt},
          Case{"$50", std::nullopt}, Case{"letters", std::nullopt}, Case{"0", std::nullopt},
          Case{"65536", std::nullopt}, Case{"-1", std::nullopt}}) {
        for (bool enter : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (enter ? " (Enter)" : " (OK)"));
            dialog.show();
            // The result is reset each time, so an accept left over from the previous case cannot
            // pass a refused one.
            dialog.setResult(QDialog::Rejected);
            dialog.edPort->setText(c.text);
            // WhileBoxes records the message boxes raised while the lambda runs, so a refusal is
            // seen without a box blocking the test.
            const auto boxes = testsupport::WhileBoxes([&] {
                if (enter) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(dialog.edPort, &press);
                } else {
                    dialog.OKButton->click();
                }
            });
            EXPECT_EQ(dialog.result() == QDialog::Accepted, c.port.has_value());
            // A refused port leaves the dialog visible; an accepted one hides it.
            EXPECT_EQ(dialog.isVisible(), !c.port);
            if (c.port) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_EQ(dialog.Port(), c.port);
            } else {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].Text.toStdString(),
                          "'" + std::string(c.text) +
                              "' is not a valid port number. Enter a whole number from 1 to "
                              "65535.");
                EXPECT_EQ(boxes[0].Title, "Zelto IDS");
            }
            dialog.hide();
        }
    }
}

// An address may be typed: one of either family is taken in canonical form,
// what the list offers as it is, anything else refused with a message while
// the dialog stays open. Both fields say in one line what they take.
TEST(EditPortForm, TypedAddressesAreCheckedAndFieldsSayWhatTheyTake)
{
    PortDialog dialog;
    // lo has one address of each family and eth0 a scoped link-local IPv6 one, so typed and listed
    // IPv6 forms can both be checked.
    dialog.SetAdapterSource([] {
        return std::optional(std::vector<AdapterInfo>{
            {QNetworkInterface::Loopback, "lo", {"127.0.0.1", "::1"}},
            {QNetworkInterface::Ethernet, "eth0", {"192.0.2.10", "fe80::1%eth0"}}});
    });
    for (QWidget *field :
         {static_cast<QWidget *>(dialog.cbAddress), static_cast<QWidget *>(dialog.edPort)}) {
        EXPECT_FALSE(field->toolTip().isEmpty()) << field->objectName().toStdString();
        EXPECT_FALSE(field->toolTip().contains(u'\n')) << field->objectName().toStdString();
    }
    EXPECT_TRUE(dialog.cbAddress->toolTip().contains("IPv6"));
    EXPECT_TRUE(dialog.edPort->toolTip().contains("1 to 65535"));
    ASSERT_TRUE(dialog.cbAddress->lineEdit());
    EXPECT_TRUE(dialog.cbAddress->lineEdit()->placeholderText().contains("2001:db8::20"));

    struct Case
    {
        const char *typed;
        const char *taken; // nullptr: refused
    };
    // Accepted cases show canonical IPv6 output (lower case, leading zeros dropped, spaces
    // trimmed), a listed scoped address and "Any address" kept as they are; a host name, a prefix
    // and empty text are refused.
    for (const Case &c : {Case{"::1", "::1"}, Case{" 2001:0DB8::0005 ", "2001:db8::5"},
                          Case{"fe80::1%eth0", "fe80::1%eth0"}, Case{"10.0.0.7", "10.0.0.7"},
                          Case{"Any address", "Any address"}, Case{"scanner.lan", nullptr},
                          Case{"2001:db8::/32", nullptr}, Case{"", nullptr}}) {
        SCOPED_TRACE(c.typed);
        dialog.show();
        dialog.setResult(QDialog::Rejected);
        // A valid port is set so that only the typed address decides whether OK is taken.
        dialog.edPort->setText("8080");
        dialog.cbAddress->setEditText(QString::fromLatin1(c.typed));
        const auto boxes = testsupport::WhileBoxes([&] { dialog.OKButton->click(); });
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.taken != nullptr);
        if (c.taken) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.AddressText(), c.taken);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text.toStdString(), InvalidListenAddressMessage(c.typed));
            EXPECT_TRUE(dialog.isVisible());
        }
        dialog.hide();
    }
    // The adapter's IPv6 addresses are offered after its IPv4 ones.
    dialog.show();
    // Index 1 is lo, whose IPv4 address is listed before its IPv6 one.
    dialog.cbAdapter->setCurrentIndex(1);
    EXPECT_EQ(Items(dialog.cbAddress), (QStringList{"127.0.0.1", "::1"}));
    dialog.hide();
}
