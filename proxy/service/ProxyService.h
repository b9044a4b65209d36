#pragma once
// One proxy: the users and policy lists, the listener and the sessions it
// starts, the access log, the settings file with its autosave, the quota
// periods' renewal and the options. The window drives one in its own process;
// zelto-proxyd runs one as the machine's service; benchmarks and tests use
// the same class. Runs on the thread that made it, with an event loop.

#include "common/core/FileResult.h"
#include "proxy/engine/Listener.h"
#include "proxy/model/AccessLog.h"
#include "proxy/model/ProxyLists.h"
#include "proxy/model/ProxyOptions.h"
#include "proxy/model/SettingsStore.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QTimer;

namespace zelto::proxy {

class LoopPost;
class SessionRegistry;

// Where one proxy keeps its options: the user's settings store (the
// window's own proxy), or an INI file (a service's, in its state folder).
struct OptionsPlace
{
    // Empty: the user's store for the program title.
    QString File;
};

class ProxyService : public QObject
{
    Q_OBJECT
public:
    // `logFolder`: where the access log goes while the options name no file;
    // empty: beside the settings file.
    ProxyService(SettingsFiles settingsFiles, OptionsPlace optionsPlace, std::string logFolder = {},
                 QObject *parent = nullptr);
    // Stops as Shutdown does, with short limits.
    ~ProxyService() override;
    ProxyService(const ProxyService &) = delete;
    ProxyService &operator=(const ProxyService &) = delete;

    // Seam, replaceable before Start: what listens.
    using ServerStarter = std::function<std::shared_ptr<Listener>(
        EngineContext context, int32_t localPort, int32_t outerPort, std::string outerAddr,
        std::vector<IpAddress> listenAddresses)>;
    ServerStarter StartServer;

    const std::shared_ptr<ProxyLists> &Lists() const { return lists_; }
    const std::shared_ptr<AccessLog> &Log() const { return accessLog_; }
    // The running listener, or none.
    const std::shared_ptr<Listener> &Server() const { return listener_; }
    const SettingsStore &Settings() const { return settings_; }
    // Replaces where the settings file is read and saved; before Load.
    void SetSettingsFiles(SettingsFiles files);

    // The options from their place, applied (autosave, policy rules, log).
    void LoadOptions();
    const ProxyOptions &Options() const { return options_; }
    // Applies the options and writes them to their place; false when they
    // could not be written (they apply all the same). The ports apply at the
    // next Start.
    bool SetOptions(const ProxyOptions &options);
    // Writes the options as they are; false when they could not be.
    bool WriteOptions() const;
    // The access log's file while the options name none.
    std::string DefaultAccessLogPath() const;

    // Reads the settings file into the lists; before any session exists.
    FileResult LoadSettings();
    // Saves the lists now; history lines past the options' days are dropped.
    FileResult Save();
    // Something the settings file keeps changed since the last save or load.
    bool Modified() const;

    // Listens as the options say. An error text when it cannot even begin
    // (a "Listen on" that is no address); a failure of the listener itself
    // comes later, as ListenerFailed.
    std::optional<QString> Start();
    // Listens for nobody new; running requests go on.
    void Stop();
    bool Running() const;
    // Where it listens ("[::]:8080 (IPv4 and IPv6)"); empty while it does not
    // yet or no longer.
    std::string ListeningAt() const;
    uint16_t ListeningPort() const;
    std::size_t RunningSessions() const;

    // The access log's file opened again by its name (logrotate moved it).
    void ReopenAccessLog();
    // The end: no new connections; running sessions get `grace` to finish,
    // then their browser connections are cut and they get `limit` more to
    // end. Every line handed to the access log is written. True when every
    // session ended.
    bool Shutdown(std::chrono::milliseconds grace, std::chrono::milliseconds limit);

signals:
    // Started or stopped (also by a failure).
    void RunningChanged(bool running);
    // The listener could not set up; the proxy is stopped by then.
    void ListenerFailed(const QString &message);
    // The access log could not be written, or is written again.
    void AccessLogNoticed(bool failing, const QString &text);
    // An autosave that failed, for whoever can tell someone.
    void AutoSaveFailed(const zelto::FileResult &result);
    // Quota periods that ended started again.
    void PeriodsRenewed();

private:
    void ApplyOptions();
    void AutoSave();
    void RenewPeriods();
    void ListenerFailedAt(unsigned start, const QString &message);

    std::shared_ptr<ProxyLists> lists_ = std::make_shared<ProxyLists>();
    std::shared_ptr<AccessLog> accessLog_ = std::make_shared<AccessLog>(AccessLogSettings{});
    std::shared_ptr<SessionRegistry> sessions_;
    std::shared_ptr<LoopPost> post_;
    std::shared_ptr<Listener> listener_;
    SettingsStore settings_;
    OptionsPlace optionsPlace_;
    std::string logFolder_;
    ProxyOptions options_;
    QTimer *autoSaveTimer_ = nullptr;
    QTimer *periodTimer_ = nullptr;
    // The lists' edit revision that the settings file holds.
    uint64_t savedRevision_ = 0;
    // Counts Starts, so that a late report of an earlier listener stops
    // nothing.
    unsigned listenerStarts_ = 0;
    bool shutDown_ = false;
};

} // namespace zelto::proxy
