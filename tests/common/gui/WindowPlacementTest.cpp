// Window placement: defaults, round trips, the states and unreadable values.
#include "common/gui/WindowPlacement.h"

#include "tests/support/FileTestSupport.h"
#include "tests/support/SettingsTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zelto;

namespace {

// The settings name under which every test here stores its values. SetUp empties it before each
// test.
const QString Title = "Zelto Placement Test";
// Width, height, left, top and state, the order the size and position checks bear out: 400 by 300
// at (30, 30) for the proxy, 600 by 400 at (10, 10) for the monitor.
const WindowPlacementDefaults ProxyDefaults{400, 300, 30, 30, WinStateNormal};
const WindowPlacementDefaults MonitorDefaults{600, 400, 10, 10, WinStateMaximized};

class WindowPlacementTest : public ::testing::Test
{
protected:
    // Removes every key, so no test sees values that another test saved.
    void SetUp() override { Settings().remove(""); }
    // A new QSettings object for each access, so values written through one object are read back
    // through another.
    static QSettings Settings() { return ProgramSettings(Title); }
    static void Store(const char *name, const QString &value)
    {
        QSettings s = Settings();
        s.setValue(QString("Option/") + name, value);
    }
    // An invalid QVariant means the key was never written.
    static QVariant Stored(const char *name) { return Settings().value(QString("Option/") + name); }
};

TEST_F(WindowPlacementTest, FirstStartUsesTheDefaults)
{
    QWidget w;
    LoadWindowPlacement(&w, Title, ProxyDefaults);
    EXPECT_EQ(w.size(), QSize(400, 300));
    EXPECT_EQ(w.pos(), QPoint(30, 30));
    EXPECT_EQ(StoredState(&w), WinStateNormal);
}

TEST_F(WindowPlacementTest, NormalWindowRoundTripsAllFiveValuesAsStrings)
{
    {
        QWidget w;
        w.resize(512, 345);
        w.move(-1200, 44);
        // The block ends before the checks, so the widget is gone and only the store holds the
        // values.
        ASSERT_TRUE(SaveWindowPlacement(&w, Title));
    }
    // Each value is stored as a decimal string, and the state of a normal window as "0".
    EXPECT_EQ(Stored("Width"), QVariant(QString("512")));
    EXPECT_EQ(Stored("Heigth"), QVariant(QString("345")));
    EXPECT_EQ(Stored("Left"), QVariant(QString("-1200")));
    EXPECT_EQ(Stored("Top"), QVariant(QString("44")));
    EXPECT_EQ(Stored("WinState"), QVariant(QString("0")));

    QWidget again;
    LoadWindowPlacement(&again, Title, ProxyDefaults);
    EXPECT_EQ(again.size(), QSize(512, 345));
    EXPECT_EQ(again.pos(), QPoint(-1200, 44)); // applied unchecked
}

TEST_F(WindowPlacementTest, MaximizedOrMinimizedWritesOnlyTheState)
{
    struct Case
    {
        Qt::WindowState state;
        QString stored;
    };
    // Maximized stores "2" and minimized stores "1". The geometry keys stay absent, so the next
    // start uses the defaults for them, as the second half checks.
    for (const Case &c : {Case{Qt::WindowMaximized, "2"}, Case{Qt::WindowMinimized, "1"}}) {
        SCOPED_TRACE(c.stored.toStdString());
        // The store is emptied again for the second case, because SetUp runs only once per test.
        Settings().remove("");
        QWidget w;
        w.setWindowState(c.state);
        ASSERT_TRUE(SaveWindowPlacement(&w, Title));
        EXPECT_EQ(Stored("WinState"), QVariant(c.stored));
        EXPECT_FALSE(Stored("Width").isValid());
        EXPECT_FALSE(Stored("Heigth").isValid());
        EXPECT_FALSE(Stored("Left").isValid());
        EXPECT_FALSE(Stored("Top").isValid());

        // The next start shows the stored state over the default geometry.
        QWidget next;
        LoadWindowPlacement(&next, Title, ProxyDefaults);
        EXPECT_TRUE(next.windowState() & c.state);
        // Leaving the stored state shows the normal geometry underneath, which is the default 400
        // by 300.
        next.setWindowState(Qt::WindowNoState);
        EXPECT_EQ(next.size(), QSize(400, 300));
    }
}

TEST_F(WindowPlacementTest, ValuesThatAreNotIntegersReadAsDefaults)
{
    // Every value is unreadable except Top. ' 7' has only a leading blank, which the integer
    // parser accepts, so Top becomes 7 while the others fall back to the defaults.
    Store("Width", "wide");
    Store("Heigth", "");
    Store("Left", "12px");
    Store("Top", " 7");
    Store("WinState", "max");
    QWidget w;
    LoadWindowPlacement(&w, Title, ProxyDefaults);
    EXPECT_EQ(w.size(), QSize(400, 300));
    EXPECT_EQ(w.pos(), QPoint(30, 7)); // leading blanks are allowed
    EXPECT_EQ(StoredState(&w), WinStateNormal);
}

TEST_F(WindowPlacementTest, MonitorDefaultsOpenMaximizedOverTheirNormalPlacement)
{
    // Nothing is stored, so all five values come from MonitorDefaults.
    QWidget w;
    LoadWindowPlacement(&w, Title, MonitorDefaults);
    EXPECT_EQ(StoredState(&w), WinStateMaximized);
    w.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(w.size(), QSize(600, 400));
    EXPECT_EQ(w.pos(), QPoint(10, 10));
}

TEST_F(WindowPlacementTest, OneUnreadableValueFallsBackAloneToItsDefault)
{
    {
        QWidget w;
        w.resize(640, 480);
        w.move(-1200, 30);
        ASSERT_TRUE(SaveWindowPlacement(&w, Title));
    }
    // Only Width is spoiled. It alone takes the monitor default of 600, while the height of 480
    // and the position are read from the store.
    Store("Width", "wide");
    QWidget again;
    LoadWindowPlacement(&again, Title, MonitorDefaults);
    EXPECT_EQ(again.size(), QSize(600, 480));
    EXPECT_EQ(again.pos(), QPoint(-1200, 30));
    EXPECT_EQ(StoredState(&again), WinStateNormal); // stored, so not the maximized default
}

TEST_F(WindowPlacementTest, UnwritableStoreFailsNamingTheFirstValueWritten)
{
    struct Case
    {
        Qt::WindowState state;
        QString value;
    };
    // A normal window writes Width first, and a maximized one writes only WinState, so the first
    // failed write names a different key.
    for (const Case &c :
         {Case{Qt::WindowNoState, "Width"}, Case{Qt::WindowMaximized, "WinState"}}) {
        SCOPED_TRACE(c.value.toStdString());
        QString failed;
        {
            // While this scope lives, settings cannot be written. It ends before the checks, so
            // the usual store can be read again.
            testsupport::UnwritableSettingsScope unwritable;
            QWidget w;
            w.setWindowState(c.state);
            EXPECT_FALSE(SaveWindowPlacement(&w, Title, &failed));
        }
        EXPECT_EQ(failed, c.value);
        // SetDataErrorText wraps the key name in the message shown to the user.
        EXPECT_EQ(SetDataErrorText(failed), "Failed to set data for '" + c.value + "'.");
        EXPECT_FALSE(Stored("WinState").isValid()); // nothing reached the usual store
    }
}

TEST_F(WindowPlacementTest, GarbledStoreIsWrittenOver)
{
    // A section header without its closing bracket makes the file unparsable, as the FormatError
    // status confirms.
    const QString file = Settings().fileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "[Option\nWidth=1\n"));
    QSettings garbled = Settings();
    ASSERT_EQ(garbled.status(), QSettings::FormatError);

    QWidget w;
    w.resize(320, 240);
    QString failed;
    // Saving over the garbled file succeeds, and the values then read back as usual.
    EXPECT_TRUE(SaveWindowPlacement(&w, Title, &failed));
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_EQ(Stored("Width"), QVariant(QString("320")));
    EXPECT_EQ(Stored("WinState"), QVariant(QString("0")));
}

} // namespace
