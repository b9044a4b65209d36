// Test entry: settings and temporary files kept away from the user's own.
// Core tests run on a QCoreApplication, so a core test that reached for a
// widget would not even link; widget tests get a QApplication on the
// offscreen platform.
#ifdef ZELTO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    // Desktop notices from the tests reach no one's desktop: the session bus
    // is a socket that is not there, unless a test starts a bus of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + configHome.filePath("no-bus").toLocal8Bit());
    std::signal(SIGPIPE, SIG_IGN);
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
