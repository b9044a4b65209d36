#pragma once
// A main window on the offscreen platform with a recording listener starter,
// and a clean options store for every test.

#include "common/gui/WindowPlacement.h"
#include "proxy/gui/OptionsDialog.h"
#include "proxy/gui/ProxyWindow.h"
#include "tests/support/WidgetTestSupport.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace proxytest {

using namespace zelto::proxy;
using testsupport::Child;

// A window's action by its object name.
inline QAction *Action(const QObject &window, const char *name)
{
    return Child<QAction>(window, QLatin1String(name));
}

// Brings the tab that holds `widget` to the front of the window's pages.
inline void ShowPageOf(const QObject &window, QWidget *widget)
{
    auto *pages = Child<QTabWidget>(window, "pcMain");
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (pages->indexOf(w) >= 0) {
            pages->setCurrentWidget(w);
            return;
        }
    ADD_FAILURE() << "no page holds " << widget->objectName().toStdString();
}

// Stands in for the listener where a test looks only at what the window
// asks of it.
class RecordingServer : public Listener
{
public:
    void Stop() override
    {
        running = false;
        ++stops;
    }
    bool Running() const override { return running; }
    uint16_t ListeningPort() const override { return 0; }
    std::string ListeningAt() const override { return at; }

    bool running = true;
    std::string at;
    int stops = 0;
};

// A picture's pixels, to tell pictures apart.
inline QByteArray ImagePixels(const QIcon &icon)
{
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    return QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
}

struct StartCall
{
    EngineContext context;
    int32_t localPort;
    int32_t outerPort;
    std::string outerAddr;
    std::shared_ptr<RecordingServer> server;
    std::vector<zelto::IpAddress> listenAddresses;
};

inline QSettings ProxySettings()
{
    return zelto::ProgramSettings(ProxyProgramTitle);
}

inline void StoreOption(const char *name, const QString &value)
{
    QSettings s = ProxySettings();
    s.setValue(QString("Option/") + name, value);
}

inline QVariant StoredOption(const char *name)
{
    return ProxySettings().value(QString("Option/") + name);
}

// The port the window's proxy listens on from its next Start, given as the
// Options dialog gives it ("0": one the system picks).
inline void UsePort(ProxyWindow &form, const QString &port)
{
    ProxyOptions options = form.Service().Options();
    options.LocalPort = port;
    form.Service().SetOptions(options);
}

class ProxyWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { ProxySettings().remove(""); }

    // The window, not yet shown, with the listener and the shell replaced.
    std::unique_ptr<ProxyWindow> NewWindow()
    {
        auto form = std::make_unique<ProxyWindow>();
        form->StartServer = [this](EngineContext context, int32_t local, int32_t outer,
                                   std::string addr, std::vector<zelto::IpAddress> listenOn) {
            EXPECT_TRUE(context.Lists && context.ShowError);
            auto server = std::make_shared<RecordingServer>();
            starts.push_back({context, local, outer, addr, server, std::move(listenOn)});
            return server;
        };
        form->OpenUrl = [this](const QUrl &url) { opened.push_back(url); };
        form->ShowListenerError = [this](const QString &m) { errors.push_back(m); };
        UseTestFiles(*form);
        return form;
    }

    // Messages and questions recorded, and the settings file in this test's
    // own folder (never the one beside the program).
    void UseTestFiles(ProxyWindow &window)
    {
        ProxyWindow *form = &window;
        form->ShowMessage = [this](const QString &text, const QString &caption, bool) {
            messages.push_back(caption + ": " + text);
        };
        form->AskOkCancel = [this](const QString &text, const QString &caption) {
            messages.push_back(caption + ": " + text);
            return answer;
        };
        const std::string path = SettingsFile().toStdString();
        form->SetSettingsFiles({path, path});
    }

    // The settings file of this test, in a folder of its own.
    QString SettingsFile() const { return folder.filePath("settings.xml"); }

    std::vector<StartCall> starts;
    std::vector<QUrl> opened;
    std::vector<QString> errors;
    // Settings file messages and questions, in order; questions get `answer`.
    std::vector<QString> messages;
    bool answer = true;
    QTemporaryDir folder;
};

} // namespace proxytest
