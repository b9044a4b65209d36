#pragma once
// The help commands as a user reaches them: F1 pressed in the active window,
// and what the desktop is asked to open.

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace testsupport {

// Shows `window`, makes it the active one and presses F1 in it, as a user
// does: the key goes through the window's shortcuts.
inline void PressF1(QWidget &window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F1);
}

// `url` is the local page `page` (e.g. "Help/proxy.htm") beside the running
// program, the file exists, and its title names `title`.
inline void ExpectHelpPage(const QUrl &url, const QString &page, const QString &title)
{
    const QString path = QCoreApplication::applicationDirPath() + '/' + page;
    EXPECT_EQ(url, QUrl::fromLocalFile(path));
    QFile file(url.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("<title>" + title))
        << "not the page of " << title.toStdString();
}

} // namespace testsupport
