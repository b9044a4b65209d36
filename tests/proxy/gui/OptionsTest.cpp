// The proxy options: their store, defaults and the options dialog.
#include "tests/proxy/gui/ProxyWindowFixture.h"
#include "tests/support/ModalTestSupport.h"
#include "tests/support/WidgetTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace proxytest;
using testsupport::WhileModal;

namespace {

using OptionsTest = ProxyWindowTest;

// The fixture's store starts empty, so every value read here is a built-in default. Once shown,
// the window's Options dialog and the lists' rules must agree with it: tunnel port text "443"
// becomes the list {443}, and web policy index 0 is block-matching mode.
TEST_F(OptionsTest, FirstStartGivesTheDefaults)
{
    const ProxyOptions options = ReadProxyOptions();
    EXPECT_EQ(options.LocalPort, "8080");
    EXPECT_EQ(options.OuterPort, "");
    EXPECT_EQ(options.OuterAddr, "");
    EXPECT_FALSE(options.Autostart);
    EXPECT_EQ(options.TunnelPorts, "443");
    EXPECT_FALSE(options.AllowOnlyMatching);

    auto form = NewWindow();
    form->show();
    EXPECT_EQ(Child<OptionsDialog>(*form)->edPort->text(), "8080");
    EXPECT_EQ(Child<OptionsDialog>(*form)->edExtProxyPort->text(), "");
    EXPECT_EQ(Child<OptionsDialog>(*form)->edExtProxyAddr->text(), "");
    EXPECT_FALSE(Child<OptionsDialog>(*form)->cbAutostart->isChecked());
    EXPECT_EQ(Child<OptionsDialog>(*form)->edTunnelPorts->text(), "443");
    EXPECT_EQ(Child<OptionsDialog>(*form)->cbWebPolicy->currentIndex(), 0);
    // Index 0 of the web policy box goes with PolicyMode::BlockMatching, and index 1 with
    // AllowOnlyMatching, as the next test shows.
    EXPECT_EQ(form->Lists()->Rules().Mode, PolicyMode::BlockMatching);
    EXPECT_EQ(form->Lists()->Rules().TunnelPorts, std::vector<uint16_t>{443});
}

// The web policy's options are stored as words and a list of ports; what is
// stored applies to the lists as the window starts.
TEST_F(OptionsTest, WebPolicyOptionsAreStoredAndApplyAtStart)
{
    // Only the two web policy fields are set; every other field keeps what a default-constructed
    // ProxyOptions holds.
    ProxyOptions options;
    options.TunnelPorts = "443, 8443";
    options.AllowOnlyMatching = true;
    ASSERT_TRUE(WriteProxyOptions(options));
    // AllowOnlyMatching true is written as the word "allow". The tunnel port text is written
    // exactly as given, comma and space included.
    EXPECT_EQ(StoredOption("WebPolicy"), QVariant(QString("allow")));
    EXPECT_EQ(StoredOption("TunnelPorts"), QVariant(QString("443, 8443")));
    auto form = NewWindow();
    form->show(); // the options are read as the window first shows
    EXPECT_EQ(Child<OptionsDialog>(*form)->cbWebPolicy->currentIndex(), 1);
    EXPECT_EQ(form->Lists()->Rules().Mode, PolicyMode::AllowOnlyMatching);
    // Parsing "443, 8443" gives two ports, kept in the order they were typed.
    EXPECT_EQ(form->Lists()->Rules().TunnelPorts, (std::vector<uint16_t>{443, 8443}));

    // Anything but "allow" blocks; ports that are no port are left out.
    for (const char *stored : {"block", "", "Allow only", "1"}) {
        // The loop shares one expectation, so the trace names the stored text of any case that
        // fails.
        SCOPED_TRACE(stored);
        // Each of "block", empty text, "Allow only" and "1" reads as blocking. The whole text must
        // be the word, so neither a longer phrase nor a number counts.
        StoreOption("WebPolicy", stored);
        EXPECT_FALSE(ReadProxyOptions().AllowOnlyMatching);
    }
    // Upper case still reads as allow, so the word is compared without regard to case.
    StoreOption("WebPolicy", "ALLOW");
    EXPECT_TRUE(ReadProxyOptions().AllowOnlyMatching);
    // Worked example: "563 x 70000,, 443" splits on spaces and commas into 563, x, 70000 and 443.
    // "x" is no number and 70000 is above 65535, so only {563, 443} remain, in order; the empty
    // piece between the two commas adds nothing.
    StoreOption("TunnelPorts", "563 x 70000,, 443");
    EXPECT_EQ(PolicyRulesOf(ReadProxyOptions()).TunnelPorts, (std::vector<uint16_t>{563, 443}));
    // A stored empty text gives no tunnel ports at all. This differs from an absent key, which
    // gives {443} as in the first test.
    StoreOption("TunnelPorts", "");
    EXPECT_TRUE(PolicyRulesOf(ReadProxyOptions()).TunnelPorts.empty());
}

TEST_F(OptionsTest, AutostartReadsAsANonZeroInteger)
{
    // One stored Autostart text and whether it must read as checked.
    struct Case
    {
        const char *stored;
        bool checked;
    };
    // The cases pin the parse down. A leading space and a sign are accepted (" 2", "-1"), and
    // "0x10" reads as non-zero. A trailing space, words and empty text read as off, and among
    // numbers only zero is off.
    for (const Case &c : {Case{"1", true}, Case{"5", true}, Case{"-1", true}, Case{" 2", true},
                          Case{"0x10", true}, Case{"0", false}, Case{"yes", false}, Case{"", false},
                          Case{"1 ", false}, Case{"true", false}}) {
        // Each case overwrites the same key, so only that case's text is read.
        SCOPED_TRACE(c.stored);
        StoreOption("Autostart", c.stored);
        EXPECT_EQ(ReadProxyOptions().Autostart, c.checked);
    }
}

// An absent key reads as 0, which means keep all. A stored text counts only as a whole number from
// 0 to 36500, and anything else falls back to 0: "36500" reads as 36500 but "36501", "-5" and "a
// week" read as 0.
TEST_F(OptionsTest, HistoryDaysKeepAllUnlessAWholeNumberOfDays)
{
    EXPECT_EQ(ReadProxyOptions().HistoryDays, 0);
    struct Case
    {
        const char *stored;
        int days;
    };
    for (const Case &c : {Case{"30", 30}, Case{"0", 0}, Case{"-5", 0}, Case{"36500", 36500},
                          Case{"36501", 0}, Case{"a week", 0}}) {
        SCOPED_TRACE(c.stored);
        StoreOption("HistoryDays", c.stored);
        EXPECT_EQ(ReadProxyOptions().HistoryDays, c.days);
    }
    // Writing 90 stores the decimal text "90".
    ProxyOptions options;
    options.HistoryDays = 90;
    ASSERT_TRUE(WriteProxyOptions(options));
    EXPECT_EQ(StoredOption("HistoryDays"), QVariant(QString("90")));

    auto form = NewWindow();
    form->show();
    // Once shown, the spin box holds the stored 90. At 0 it shows its special "keep all" text, and
    // the dialog's Options() takes HistoryDays from the spin box.
    auto *days = Child<OptionsDialog>(*form)->seHistoryDays;
    EXPECT_EQ(days->value(), 90);
    days->setValue(0);
    EXPECT_EQ(days->text(), "0 days (keep all)");
    EXPECT_EQ(Child<OptionsDialog>(*form)->Options().HistoryDays, 0);
}

// The braces fill LocalPort, OuterPort, OuterAddr and Autostart, in that order. The store writes
// the three texts unchecked and untrimmed, so "port?" and the padded address keep their characters
// and spaces. Autostart true is written as "1".
TEST_F(OptionsTest, AllFourAreWrittenAsTheTextsTyped)
{
    ASSERT_TRUE(WriteProxyOptions({"port?", "31 28", " proxy.lan ", true}));
    EXPECT_EQ(StoredOption("LocalPort"), QVariant(QString("port?")));
    EXPECT_EQ(StoredOption("OuterPort"), QVariant(QString("31 28")));
    EXPECT_EQ(StoredOption("OuterAddr"), QVariant(QString(" proxy.lan ")));
    EXPECT_EQ(StoredOption("Autostart"), QVariant(QString("1")));
    // The second write replaces all four values, so what is read back is this write, with
    // Autostart now "0".
    ASSERT_TRUE(WriteProxyOptions({"8080", "", "", false}));
    EXPECT_EQ(StoredOption("Autostart"), QVariant(QString("0")));

    const ProxyOptions back = ReadProxyOptions();
    EXPECT_EQ(back.LocalPort, "8080");
    EXPECT_FALSE(back.Autostart);
}

// The layout check fixes the four tabs and their order. Later tests rely on it: a refused port
// field turns the dialog to tab 1, and a refused tunnel port turns it to tab 2.
TEST_F(OptionsTest, DialogLayout)
{
    OptionsDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Options");
    testsupport::ExpectFixedSizeAndTextsFit(dialog);
    ASSERT_EQ(dialog.PageControl1->count(), 4);
    EXPECT_EQ(dialog.PageControl1->tabText(0), "General");
    EXPECT_EQ(dialog.PageControl1->tabText(1), "Proxy port");
    EXPECT_EQ(dialog.PageControl1->tabText(2), "Web policy");
    EXPECT_TRUE(dialog.PageControl1->widget(2)->isAncestorOf(dialog.cbWebPolicy));
    EXPECT_TRUE(dialog.PageControl1->widget(2)->isAncestorOf(dialog.edTunnelPorts));
    EXPECT_EQ(dialog.PageControl1->tabText(3), "Access log");
    // Every access log control sits on the fourth tab, index 3.
    for (QWidget *field : std::initializer_list<QWidget *>{
             dialog.cbAccessLog, dialog.edAccessLogPath, dialog.cbLogRotation, dialog.seLogMaxMB,
             dialog.seLogKeep, dialog.cbLogSyslog})
        EXPECT_TRUE(dialog.PageControl1->widget(3)->isAncestorOf(field));
    EXPECT_EQ(dialog.cbWebPolicy->itemText(0), "Block matching URLs (default)");
    EXPECT_EQ(dialog.cbWebPolicy->itemText(1), "Allow only matching URLs");
    EXPECT_EQ(dialog.cbAutostart->text(), "Autostart proxy");
    EXPECT_TRUE(dialog.PageControl1->widget(0)->isAncestorOf(dialog.cbAutostart));
    for (QLineEdit *edit : {dialog.edPort, dialog.edExtProxyPort, dialog.edExtProxyAddr})
        EXPECT_TRUE(dialog.PageControl1->widget(1)->isAncestorOf(edit));
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    // The labels are collected from all of the dialog's children, so only their presence is
    // checked, not which tab holds them.
    for (const char *text :
         {"General program options", "General proxy options", "Local proxy port",
          "Outer proxy port", "Outer proxy address", "Web policy options", "Web policy",
          "Tunnel ports", "Access log options", "File", "Rotate", "Keep"})
        EXPECT_TRUE(labels.contains(text)) << text;
    EXPECT_EQ(dialog.btOK->text(), "OK");
    // OK is the default button, so Enter presses it.
    EXPECT_TRUE(dialog.btOK->isDefault());
    EXPECT_EQ(dialog.btCancel->text(), "Cancel");
}

// The access log is on by default, in "access.log" beside the settings file;
// the dialog shows that path, a path typed there is stored, and turning the
// log off stops the file at once.
TEST_F(OptionsTest, AccessLogBesideTheSettingsUnlessToldOtherwise)
{
    // By default the log is on with an empty path, which means beside the settings file. It
    // rotates by size at 10 MB, keeps 5 files and does not write to the system log.
    const ProxyOptions defaults = ReadProxyOptions();
    EXPECT_TRUE(defaults.AccessLogOn);
    EXPECT_EQ(defaults.AccessLogPath, "");
    EXPECT_EQ(defaults.AccessLogRotation, LogRotation::BySize);
    EXPECT_EQ(defaults.AccessLogMaxMB, 10);
    EXPECT_EQ(defaults.AccessLogKeep, 5);
    EXPECT_FALSE(defaults.AccessLogToSystemLog);

    auto form = NewWindow();
    form->show();
    auto *dialog = Child<OptionsDialog>(*form);
    // folder is the fixture's settings folder. The empty stored path shows in the dialog, and
    // reaches the log, as the full path of "access.log" there.
    const QString besideSettings = folder.filePath("access.log");
    EXPECT_EQ(dialog->edAccessLogPath->text(), besideSettings);
    EXPECT_EQ(form->Log()->Settings().Path, besideSettings.toStdString());
    EXPECT_EQ(form->Log()->Settings().Rotation, LogRotation::BySize);
    // The log gets its limit in bytes: MaxMB times 2^20, so 10 << 20 is 10485760.
    EXPECT_EQ(form->Log()->Settings().MaxBytes, 10 << 20);
    // Only what applies to the rotation chosen can be edited.
    EXPECT_TRUE(dialog->seLogMaxMB->isEnabled());
    // The rotation box's index is the LogRotation value. Daily rotation disables the size field,
    // and no rotation disables the keep count as well.
    dialog->cbLogRotation->setCurrentIndex(int(LogRotation::Daily));
    EXPECT_FALSE(dialog->seLogMaxMB->isEnabled());
    EXPECT_TRUE(dialog->seLogKeep->isEnabled());
    dialog->cbLogRotation->setCurrentIndex(int(LogRotation::None));
    EXPECT_FALSE(dialog->seLogKeep->isEnabled());

    // The path left as shown keeps following the settings file.
    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [](OptionsDialog &f) {
                                              // Index 2 is the daily rotation, the same as
                                              // int(LogRotation::Daily) above; the store writes it
                                              // as the word "daily".
                                              f.cbLogRotation->setCurrentIndex(2);
                                              f.seLogKeep->setValue(30);
                                              f.cbLogSyslog->setChecked(true);
                                              f.accept();
                                          }));
    // The path was left as the dialog showed it, so the store keeps it empty instead of writing
    // the full path. This is how it keeps following the settings file.
    EXPECT_EQ(StoredOption("AccessLogPath"), QVariant(QString()));
    EXPECT_EQ(StoredOption("AccessLogRotation"), QVariant(QString("daily")));
    EXPECT_EQ(StoredOption("AccessLogKeep"), QVariant(QString("30")));
    EXPECT_EQ(StoredOption("AccessLogSyslog"), QVariant(QString("1")));
    EXPECT_EQ(form->Log()->Settings().Rotation, LogRotation::Daily);
    EXPECT_EQ(form->Log()->Settings().Keep, 30);
    EXPECT_TRUE(form->Log()->Settings().ToSystemLog);

    // A path typed elsewhere is stored as typed and handed to the log unchanged.
    const QString elsewhere = folder.filePath("logs/proxy.log");
    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [&](OptionsDialog &f) {
                                              f.edAccessLogPath->setText(elsewhere);
                                              f.accept();
                                          }));
    EXPECT_EQ(StoredOption("AccessLogPath"), QVariant(elsewhere));
    EXPECT_EQ(form->Log()->Settings().Path, elsewhere.toStdString());

    ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                          [](OptionsDialog &f) {
                                              // Unchecking the log disables the path field while
                                              // the dialog is still open. After OK the log gets an
                                              // empty path and the system log turned off, so it
                                              // writes nowhere.
                                              f.cbAccessLog->setChecked(false);
                                              EXPECT_FALSE(f.edAccessLogPath->isEnabled());
                                              f.accept();
                                          }));
    EXPECT_EQ(StoredOption("AccessLog"), QVariant(QString("0")));
    EXPECT_EQ(form->Log()->Settings().Path, "");
    EXPECT_FALSE(form->Log()->Settings().ToSystemLog);

    // Stored values out of range read as the defaults.
    for (const char *key : {"AccessLogMaxMB", "AccessLogKeep"})
        StoreOption(key, "0");
    // MaxMB and Keep stored as "0", and a rotation word the store does not know, each read back as
    // the default: 10, 5 and BySize.
    StoreOption("AccessLogRotation", "weekly");
    const ProxyOptions odd = ReadProxyOptions();
    EXPECT_EQ(odd.AccessLogMaxMB, 10);
    EXPECT_EQ(odd.AccessLogKeep, 5);
    EXPECT_EQ(odd.AccessLogRotation, LogRotation::BySize);
}

// The same dialog object is shown again, so the text typed earlier is still there. Showing it
// again always turns it back to the General tab.
TEST_F(OptionsTest, DialogAlwaysOpensOnGeneralAndKeepsItsControls)
{
    OptionsDialog dialog;
    dialog.show();
    dialog.PageControl1->setCurrentIndex(1);
    dialog.edPort->setText("7000");
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.PageControl1->currentIndex(), 0);
    EXPECT_EQ(dialog.edPort->text(), "7000");
}

// OK takes the local port only as a whole number from 1 to 65535 and the
// outer port as one or empty; any other text brings a message naming it, on
// the tab that holds the field, and the dialog stays open with the text
// selected. Accepted ports are kept as plain digits, the form the proxy reads.
TEST_F(OptionsTest, PortsMustBeWholeNumbersFrom1To65535)
{
    // What is typed in the local and outer port fields, the text the message must quote, and, on
    // success, the texts the fields hold afterwards.
    struct Case
    {
        const char *local, *outer;
        const char *refused; // the text refused, or none
        const char *storedLocal, *storedOuter;
    };
    // Examples: " 8080 " with an outer port of only spaces is accepted and rewritten as "8080" and
    // "", so texts are trimmed. "83627" is above 65535. "0x1F90" is refused because only decimal
    // digits count.
    const Case cases[] = {
        {"8080", "", nullptr, "8080", ""},
        {" 8080 ", "  ", nullptr, "8080", ""},
        {"1", "65535", nullptr, "1", "65535"},
        {"83627", "", "83627", nullptr, nullptr},
        {"0", "", "0", nullptr, nullptr},
        {"", "3128", "", nullptr, nullptr},
        {"http", "3128", "http", nullptr, nullptr},
        {"8080", "83627", "83627", nullptr, nullptr},
        {"8080", "0x1F90", "0x1F90", nullptr, nullptr},
    };
    // One dialog serves every case. The result is reset to Rejected before each click, so result()
    // shows only what that click did.
    OptionsDialog dialog;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.local) + " / " + c.outer);
        dialog.show();
        dialog.setResult(QDialog::Rejected);
        dialog.edPort->setText(c.local);
        dialog.edExtProxyPort->setText(c.outer);
        // The click runs with message boxes captured; each captured box's text, title and icon are
        // checked below.
        const auto boxes = testsupport::WhileBoxes([&] { dialog.btOK->click(); });
        if (c.refused == nullptr) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.edPort->text(), c.storedLocal);
            EXPECT_EQ(dialog.edExtProxyPort->text(), c.storedOuter);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text, QString("'") + c.refused +
                                         "' is not a valid port number. Enter a whole number "
                                         "from 1 to 65535.");
            EXPECT_EQ(boxes[0].Title, "Zelto Proxy Server");
            EXPECT_EQ(boxes[0].Icon, QMessageBox::Critical);
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.PageControl1->currentIndex(), 1);
            // The refused text shows which field was refused. If the local field holds it, that
            // field is meant; otherwise the outer one is. For "8080" / "83627" the local text
            // differs, so the outer field must have focus.
            QLineEdit *field =
                dialog.edPort->text() == c.refused ? dialog.edPort : dialog.edExtProxyPort;
            EXPECT_EQ(dialog.focusWidget(), field);
            EXPECT_EQ(field->selectedText(), c.refused);
            // A refused input is left exactly as typed, with no trimming.
            EXPECT_EQ(dialog.edPort->text(), c.local); // nothing rewritten
        }
        // Hiding before the next show lets that show turn the dialog back to the General tab, so
        // the tab check in each case starts fresh.
        dialog.hide();
    }
}

// Tunnel ports are a list of ports, each from 1 to 65535, maybe none; OK
// writes them back one each, in the order typed, or refuses the first element
// that is no port on the web policy tab.
TEST_F(OptionsTest, TunnelPortsMustBePortsEach)
{
    struct Case
    {
        // The tunnel port text typed, the element the message must quote, and the text written
        // back on success.
        const char *typed;
        const char *refused; // the element refused, or none
        const char *stored;
    };
    // Examples: " 443,563  8443 " splits on commas and spaces and is written back as "443, 563,
    // 8443". "443, 443" is written back as "443", so duplicates are dropped. "443;563" is a single
    // element, because a semicolon does not separate ports. In "70000, x" the first bad element,
    // 70000, is the one named.
    const Case cases[] = {
        {"443", nullptr, "443"},      {" 443,563  8443 ", nullptr, "443, 563, 8443"},
        {"443, 443", nullptr, "443"}, {"", nullptr, ""},
        {"443, 0", "0", nullptr},     {"443;563", "443;563", nullptr},
        {"https", "https", nullptr},  {"70000, x", "70000", nullptr},
    };
    OptionsDialog dialog;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.show();
        dialog.setResult(QDialog::Rejected);
        dialog.edTunnelPorts->setText(c.typed);
        const auto boxes = testsupport::WhileBoxes([&] { dialog.btOK->click(); });
        if (c.refused == nullptr) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.edTunnelPorts->text(), c.stored);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].Text, QString("'") + c.refused +
                                         "' is not a valid port number. Enter a whole number "
                                         "from 1 to 65535.");
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // The refusal turns the dialog to the web policy tab, index 2, and leaves the typed
            // text unchanged.
            EXPECT_EQ(dialog.PageControl1->currentIndex(), 2);
            EXPECT_EQ(dialog.edTunnelPorts->text(), c.typed);
        }
        dialog.hide();
    }
}

} // namespace

namespace {

// "Listen on" offers every address, loopback, then each of the machine's
// addresses; the choice is stored as a word or the address and hands the
// listener its addresses at the next Start. An address no longer on the
// machine stays chosen; a stored text that is no address starts nothing.
TEST_F(OptionsTest, ListenOnChoosesTheAddressesTheNextStartListensOn)
{
    // Stored is the ListenOn text, or none. Shown is the text the box must show. Addresses is what
    // Start gives the listener, empty for the all-addresses choice. Starts says whether Start
    // reaches the listener at all.
    struct Case
    {
        const char *Stored;
        const char *Shown;
        std::vector<const char *> Addresses; // given to the listener
        bool Starts;
    } cases[] = {
        {nullptr, "All addresses (IPv4 and IPv6)", {}, true},
        {"loopback", "Loopback only (127.0.0.1 and ::1)", {"127.0.0.1", "::1"}, true},
        {"192.168.1.5", "192.168.1.5", {"192.168.1.5"}, true},
        {"2001:DB8:0::5", "2001:db8::5", {"2001:db8::5"}, true},
        {"10.9.9.9", "10.9.9.9 (not on this machine now)", {"10.9.9.9"}, true},
        {"eth0", "eth0 (not on this machine now)", {}, false},
    };
    // Examples: an upper-case IPv6 text with a zero group is shown, and given to the listener, in
    // compressed lower-case form. An IPv4 text that is not among the machine's addresses stays
    // chosen, with a note. "eth0" is not an address, so it never reaches the listener.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Shown);
        ProxySettings().remove("");
        if (c.Stored)
            ProxySettings().setValue("Option/ListenOn", c.Stored);
        // Each case starts with only its own ListenOn value stored, and with the fixture's
        // recorded starts and errors emptied.
        starts.clear();
        errors.clear();
        auto form = NewWindow();
        OptionsDialog *dialog = Child<OptionsDialog>(*form);
        // The machine's address list is replaced before the window shows. The box then holds the
        // two fixed choices followed by these three addresses, in the order returned.
        dialog->ListMachineAddresses = [] {
            return std::vector<zelto::IpAddress>{*zelto::ParseIpAddress("127.0.0.1"),
                                                 *zelto::ParseIpAddress("192.168.1.5"),
                                                 *zelto::ParseIpAddress("2001:db8::5")};
        };
        form->show();
        QComboBox *choice = dialog->cbListenOn;
        EXPECT_TRUE(dialog->PageControl1->widget(1)->isAncestorOf(choice));
        // A stored address the machine does not have stays selected, marked as not on this machine
        // now, and does not fall back to all addresses.
        EXPECT_EQ(choice->currentText(), c.Shown);
        QStringList items;
        for (int i = 0; i < 5; ++i)
            items << choice->itemText(i);
        EXPECT_EQ(items,
                  (QStringList{"All addresses (IPv4 and IPv6)", "Loopback only (127.0.0.1 and ::1)",
                               "127.0.0.1", "192.168.1.5", "2001:db8::5"}));

        // For a text that is no address, Start records no start, reports the error through the
        // fixture and leaves the Stop action checked.
        Action(*form, "acProxyStart")->trigger();
        if (!c.Starts) {
            EXPECT_TRUE(starts.empty());
            EXPECT_EQ(errors, std::vector<QString>{"Listen on: eth0 is not an address. Choose "
                                                   "one in Options."});
            EXPECT_TRUE(Action(*form, "acProxyStop")->isChecked());
            continue;
        }
        ASSERT_EQ(starts.size(), 1u);
        std::vector<std::string> given;
        for (const zelto::IpAddress &address : starts[0].listenAddresses)
            given.push_back(zelto::IpAddressText(address));
        EXPECT_EQ(given, std::vector<std::string>(c.Addresses.begin(), c.Addresses.end()));
    }

    // The choice made in the dialog is stored as the word or the address.
    auto form = NewWindow();
    form->show();
    // Choosing index 1 stores the word "loopback", and index 0 stores "all". With no key stored at
    // all, the box also shows all addresses.
    for (const auto &[index, stored] : {std::pair{1, "loopback"}, std::pair{0, "all"}}) {
        ASSERT_TRUE(WhileModal<OptionsDialog>([&] { Action(*form, "acOptions")->trigger(); },
                                              [index](OptionsDialog &f) {
                                                  f.cbListenOn->setCurrentIndex(index);
                                                  f.accept();
                                              }));
        EXPECT_EQ(StoredOption("ListenOn"), QVariant(QString(stored)));
    }
}

} // namespace
