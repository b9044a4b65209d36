/*
 * Tests the About box: its caption, labels, version line, fonts and buttons for both programs, a
 * memo that can be selected but not edited, the Home Page and E-Mail buttons, closing by OK or
 * Enter, and centring over a parent. The fixture gives AboutDialog a URL opener that records
 * addresses instead of starting a browser. The opener is set in SetUp and cleared in TearDown, so
 * no recorder outlives its test.
 */
#include "common/gui/AboutDialog.h"
#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WidgetTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the box would open instead of starting a browser.
class AboutFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The opener is set through the class rather than on one dialog, and the lambda captures
        // this fixture. Clearing it in TearDown is what keeps a later dialog from writing into a
        // destroyed vector.
        AboutDialog::SetUrlOpener([this](const QUrl &url) { opened.push_back(url); });
    }
    void TearDown() override { AboutDialog::SetUrlOpener(nullptr); }

    // Every URL the dialog asked to open, in click order.
    std::vector<QUrl> opened;
};

// One parameter set: the title and text passed in, and the window caption expected for them.
struct Program
{
    const char *title;
    const char *text;
    QString caption;
};

// Lets gtest name a parameter by its title instead of dumping its bytes.
void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.title;
}

class AboutFormTitleTest : public AboutFormTest, public ::testing::WithParamInterface<Program>
{
};

} // namespace

TEST_P(AboutFormTitleTest, ShowsCaptionTitleAndText)
{
    const Program &p = GetParam();
    AboutDialog form(p.title, QString::fromUtf8(p.text));
    EXPECT_EQ(form.windowTitle(), p.caption);
    EXPECT_EQ(form.Label1->text(), QString(p.title));
    // The version --version prints after the title.
    EXPECT_EQ(form.LabelVersion->text(), "Version " + zelto::ProgramVersion());
    // The version is checked against both the runtime ProgramVersion and the build's
    // ZELTO_EXPECTED_VERSION, so a difference between the two fails here.
    EXPECT_EQ(form.LabelVersion->text(), QString("Version " ZELTO_EXPECTED_VERSION));
    EXPECT_TRUE(form.LabelVersion->isVisibleTo(&form));
    EXPECT_EQ(form.Memo2->toPlainText(), QString::fromUtf8(p.text));
    testsupport::ExpectFixedSizeAndTextsFit(form);
    EXPECT_TRUE(form.Label1->font().bold());
    EXPECT_TRUE(form.Label1->font().italic());
    EXPECT_EQ(form.Label1->font().pixelSize(), 19);
    EXPECT_FALSE(form.Image1->pixmap().isNull());
    EXPECT_EQ(form.BitBtn1->text(), "OK");
    EXPECT_EQ(form.BitBtn2->text(), "Home Page");
    EXPECT_EQ(form.BitBtn3->text(), "E-Mail");
    // OK being the default button is what lets Enter press it in the closing test.
    EXPECT_TRUE(form.BitBtn1->isDefault());
}

// One instance per program, each with its own expected caption.
INSTANTIATE_TEST_SUITE_P(
    Programs, AboutFormTitleTest,
    ::testing::Values(Program{zelto::ProxyTitle, zelto::ProxyAboutText, "About Zelto Proxy Server"},
                      Program{zelto::MonitorTitle, zelto::MonitorAboutText, "About Zelto IDS"}));

TEST_F(AboutFormTest, MemoCanBeSelectedButNotChanged)
{
    AboutDialog form(zelto::MonitorTitle, "Some text");
    form.show();
    EXPECT_TRUE(form.Memo2->isReadOnly());
    EXPECT_TRUE(form.Memo2->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(form.Memo2->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Typing 'x' and pressing Delete with focus in the memo must leave the text as it was, while
    // selecting all still works.
    form.Memo2->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(form.Memo2, &press);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(form.Memo2, &del);
    EXPECT_EQ(form.Memo2->toPlainText(), "Some text");

    form.Memo2->selectAll();
    EXPECT_EQ(form.Memo2->textCursor().selectedText(), "Some text");
}

TEST_F(AboutFormTest, HomePageAndMailLeaveTheBoxOpen)
{
    AboutDialog form(zelto::ProxyTitle, "text");
    form.show();
    form.BitBtn2->click();
    form.BitBtn3->click();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(zelto::MakerHomePage));
    EXPECT_EQ(opened[1].scheme(), "mailto");
    EXPECT_EQ(opened[1].path(), QString(zelto::MakerMail));
    EXPECT_EQ(opened[1].toString(), QString("mailto:") + zelto::MakerMail);
}

TEST_F(AboutFormTest, OkAndEnterCloseTheModalBox)
{
    AboutDialog form(zelto::ProxyTitle, "text");
    // exec() runs its own event loop, so the click is queued with a zero timer to run inside it.
    // If OK fails to close the box, reject() ends the loop, and the test fails on the Accepted
    // check instead of hanging.
    QTimer::singleShot(0, &form, [&form] {
        form.BitBtn1->click();
        if (form.isVisible())
            form.reject();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());

    // Enter presses OK even after the other buttons were used.
    QTimer::singleShot(0, &form, [&form] {
        // Home Page is clicked before Enter. Afterwards opened holds only that one URL, which
        // shows Enter accepted the box and did not press another button.
        form.BitBtn2->click();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        if (form.isVisible()) // Enter did nothing: end the loop, let the check fail
            form.reject();
    });
    EXPECT_EQ(form.exec(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AboutFormTest, IsCentredOnItsMainWindow)
{
    QWidget main;
    main.setGeometry(100, 100, 800, 600);
    main.show();
    AboutDialog form(zelto::MonitorTitle, "text", &main);
    QTimer::singleShot(0, &form, [&] {
        EXPECT_TRUE(form.isVisible());
        const QPoint delta = form.frameGeometry().center() - main.frameGeometry().center();
        // Compares the two frame centres and allows up to 40 pixels, counting x and y together.
        EXPECT_LE(delta.manhattanLength(), 40);
        form.reject(); // the close box
    });
    // reject() does what the close box does, so exec returns Rejected.
    EXPECT_EQ(form.exec(), QDialog::Rejected);
}
