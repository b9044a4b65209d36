#include "tests/monitor/gui/GuiTestSupport.h"

#include "common/core/Text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

using namespace zelto::monitor;
using namespace monitortest;

namespace {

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
    dialog.SetAdapterSource([] { return std::optional(FixedAdapters()); });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Port properties");
    EXPECT_EQ(Items(dialog.cbAdapter),
              (QStringList{"Any adapter", "lo — 127.0.0.1", "eth0 — 192.168.1.10, 10.0.0.5"}));
    EXPECT_EQ(dialog.cbAdapter->currentIndex(), 0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    EXPECT_EQ(dialog.AddressText(), "Any address");

    dialog.cbAdapter->setCurrentIndex(2);
    EXPECT_EQ(Items(dialog.cbAddress), (QStringList{"192.168.1.10", "10.0.0.5"}));
    EXPECT_EQ(dialog.AddressText(), "192.168.1.10");
    dialog.cbAdapter->setCurrentIndex(0);
    EXPECT_EQ(Items(dialog.cbAddress), QStringList{"Any address"});
    dialog.hide();
}

TEST(EditPortForm, FailedQueryOffersError)
{
    PortDialog dialog;
    dialog.SetAdapterSource([] { return std::optional<std::vector<AdapterInfo>>(); });
    dialog.cbAddress->addItem(QStringLiteral("kept"));
    dialog.show();
    EXPECT_EQ(Items(dialog.cbAdapter), (QStringList{"Any adapter", "Error"}));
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
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(dialog.focusWidget(), dialog.edPort);
        EXPECT_EQ(dialog.edPort->selectedText(), "2402");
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
    QTimer::singleShot(0, &dialog, [&] {
        dialog.edPort->setText(QStringLiteral("2121"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.edPort, &press);
    });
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
    for (const Case &c :
         {Case{"8080", 8080}, Case{" 21 ", 21}, Case{"65535", 65535}, Case{"", std::nullopt},
          Case{"$50", std::nullopt}, Case{"letters", std::nullopt}, Case{"0", std::nullopt},
          Case{"65536", std::nullopt}, Case{"-1", std::nullopt}}) {
        for (bool enter : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (enter ? " (Enter)" : " (OK)"));
            dialog.show();
            dialog.setResult(QDialog::Rejected);
            dialog.edPort->setText(c.text);
            const auto boxes = testsupport::WhileBoxes([&] {
                if (enter) {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(dialog.edPort, &press);
                } else {
                    dialog.OKButton->click();
                }
            });
            EXPECT_EQ(dialog.result() == QDialog::Accepted, c.port.has_value());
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
