/*
 * Owns one proxy's lists, access log, session registry and listener, and ties them to two Qt
 * timers on the creating thread. Options come from their place (the user's store or an INI file)
 * and flow through ApplyOptions into the lists' policy rules, the access log and the autosave
 * timer. Whether the settings file is stale is judged by comparing the lists' edit revision with
 * the one last loaded or saved. Start builds an engine context for the replaceable StartServer,
 * and listener failure reports come back through the LoopPost tagged with their Start count.
 * Shutdown stops listening, waits for sessions, cuts them if needed and flushes the log.
 */
#include "proxy/service/ProxyService.h"

#include "common/core/ProgramSettings.h"
#include "common/core/Text.h"
#include "proxy/engine/SessionRegistry.h"
#include "proxy/service/LoopPost.h"

#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace zelto::proxy {

namespace {

// How often periods are looked at: a clock read while nothing else happens.
constexpr int PeriodCheckMs = 1000;

} // namespace

// lists_ and accessLog_ are built by their member initializers before this body runs, so the log
// can take its notice callback here. The period timer runs from construction; the autosave timer
// only starts once options are applied.
ProxyService::ProxyService(SettingsFiles settingsFiles, OptionsPlace optionsPlace,
                           std::string logFolder, QObject *parent)
    : QObject(parent), sessions_(std::make_shared<SessionRegistry>()),
      post_(std::make_shared<LoopPost>(this)), settings_(std::move(settingsFiles)),
      optionsPlace_(std::move(optionsPlace)), logFolder_(std::move(logFolder))
{
    // Registered so that AutoSaveFailed can carry a FileResult through queued connections.
    qRegisterMetaType<zelto::FileResult>("zelto::FileResult");
    // The default listener; a test may put another starter here before Start.
    StartServer = &Listener::Start;
    autoSaveTimer_ = new QTimer(this);
    autoSaveTimer_->setObjectName("AutoSaveTimer");
    connect(autoSaveTimer_, &QTimer::timeout, this, &ProxyService::AutoSave);
    periodTimer_ = new QTimer(this);
    periodTimer_->setObjectName("PeriodTimer");
    connect(periodTimer_, &QTimer::timeout, this, &ProxyService::RenewPeriods);
    periodTimer_->start(PeriodCheckMs);
    // The log's own thread tells of trouble with its file.
    accessLog_->SetNotices([post = post_, this](const AccessLogNotice &notice) {
        // The callback runs on the log's thread, so the signal is emitted only from the task
        // posted to this object's loop.
        post->Post(
            [this, notice] { emit AccessLogNoticed(notice.Failing, ToQString(notice.Text)); });
    });
}

ProxyService::~ProxyService()
{
    // Zero grace: running sessions are cut at once and then given at most two seconds to end.
    Shutdown(std::chrono::milliseconds(0), std::chrono::seconds(2));
}

void ProxyService::SetSettingsFiles(SettingsFiles files)
{
    // The access log's default path depends on the settings file's folder, so the options are
    // applied again.
    settings_ = SettingsStore(std::move(files));
    ApplyOptions();
}

void ProxyService::LoadOptions()
{
    // An empty File means the user's store under the program title; otherwise the named INI file.
    if (optionsPlace_.File.isEmpty()) {
        options_ = ReadProxyOptions(ProxyProgramTitle);
    } else {
        QSettings store(optionsPlace_.File, QSettings::IniFormat);
        options_ = ReadProxyOptions(store);
    }
    ApplyOptions();
}

bool ProxyService::SetOptions(const ProxyOptions &options)
{
    options_ = options;
    ApplyOptions();
    // The options are applied before the write, so a failed write still leaves them in force.
    return WriteOptions();
}

bool ProxyService::WriteOptions() const
{
    if (optionsPlace_.File.isEmpty())
        return WriteProxyOptions(options_, ProxyProgramTitle);
    QSettings store(optionsPlace_.File, QSettings::IniFormat);
    return WriteProxyOptions(options_, store);
}

std::string ProxyService::DefaultAccessLogPath() const
{
    if (!logFolder_.empty())
        return logFolder_ + "/" + AccessLogFileName;
    // Beside the settings file; nowhere when there is none.
    const std::string &settingsFile = settings_.Files().Save;
    // No log folder and no settings file: an empty path, meaning no default log file.
    if (settingsFile.empty())
        return {};
    return FromQString(QFileInfo(ToQString(settingsFile)).absolutePath()) + "/" + AccessLogFileName;
}

void ProxyService::ApplyOptions()
{
    // Unlike the ports, these need no restart: the next request meets them.
    lists_->SetPolicyRules(PolicyRulesOf(options_));
    accessLog_->Apply(AccessLogSettingsOf(options_, DefaultAccessLogPath()));
    settings_.SetKeepHistoryDays(options_.HistoryDays);
    // Minutes become milliseconds, e.g. 5 gives 300000. The timer is restarted only when it is
    // idle or its interval differs, so applying the same options again does not push the next
    // autosave further away.
    if (options_.AutoSaveMinutes <= 0)
        autoSaveTimer_->stop();
    else if (!autoSaveTimer_->isActive() ||
             autoSaveTimer_->interval() != options_.AutoSaveMinutes * 60 * 1000)
        autoSaveTimer_->start(options_.AutoSaveMinutes * 60 * 1000);
}

FileResult ProxyService::LoadSettings()
{
    const FileResult result = settings_.Load(*lists_);
    // Taken whatever the result, so Modified is false right after a load.
    savedRevision_ = lists_->EditRevision();
    return result;
}

FileResult ProxyService::Save()
{
    settings_.SetKeepHistoryDays(options_.HistoryDays);
    // Read before the save's snapshot: a change in between is saved again.
    const uint64_t revision = lists_->EditRevision();
    const FileResult result = settings_.Save(*lists_);
    // On failure savedRevision_ is left as it was, so Modified stays true and the next autosave
    // tries again.
    if (result.Ok)
        savedRevision_ = revision;
    return result;
}

bool ProxyService::Modified() const
{
    return lists_->EditRevision() != savedRevision_;
}

void ProxyService::AutoSave()
{
    if (!Modified())
        return;
    const FileResult result = Save();
    if (!result.Ok)
        emit AutoSaveFailed(result);
}

void ProxyService::RenewPeriods()
{
    // The signal goes out only when at least one period was renewed.
    if (!lists_->RenewPeriods().empty())
        emit PeriodsRenewed();
}

std::optional<QString> ProxyService::Start()
{
    // Once Shutdown has run, the proxy never starts again.
    if (shutDown_)
        return QStringLiteral("The proxy is ending.");
    if (Running())
        return std::nullopt;
    const std::optional<std::vector<IpAddress>> addresses = ListenAddressesOf(options_.ListenOn);
    // Never all addresses in place of the one asked for.
    if (!addresses)
        return "Listen on: " + options_.ListenOn + " is not an address. Choose one in Options.";
    EngineContext context;
    context.Lists = lists_;
    context.Log = accessLog_;
    context.Sessions = sessions_;
    // Each Start gets a new number, which its error callback captures; ListenerFailedAt compares
    // it with the latest.
    const unsigned start = ++listenerStarts_;
    context.ShowError = [post = post_, this, start](const std::string &message) {
        post->Post([this, start, text = ToQString(message)] { ListenerFailedAt(start, text); });
    };
    listener_ = StartServer(std::move(context), LocalPortOf(options_), OuterPortOf(options_),
                            FromQString(options_.OuterAddr), *addresses);
    // Emitted once the listener is made; a failure of the listener itself may still arrive later
    // and stop it.
    emit RunningChanged(true);
    return std::nullopt;
}

void ProxyService::ListenerFailedAt(unsigned start, const QString &message)
{
    // Unless a later Start replaced it, the proxy is stopped; the message is
    // passed on either way.
    if (start == listenerStarts_ && listener_) {
        listener_->Stop();
        listener_.reset();
        emit RunningChanged(false);
    }
    emit ListenerFailed(message);
}

void ProxyService::Stop()
{
    // Records whether any listener was held, even a stopped one, so RunningChanged(false) follows
    // only a real change.
    const bool was = listener_ != nullptr;
    if (listener_ && listener_->Running())
        listener_->Stop();
    listener_.reset();
    if (was)
        emit RunningChanged(false);
}

bool ProxyService::Running() const
{
    return listener_ && listener_->Running();
}

std::string ProxyService::ListeningAt() const
{
    return listener_ && listener_->Running() ? listener_->ListeningAt() : std::string();
}

uint16_t ProxyService::ListeningPort() const
{
    return listener_ && listener_->Running() ? listener_->ListeningPort() : 0;
}

std::size_t ProxyService::RunningSessions() const
{
    return sessions_->Count();
}

void ProxyService::ReopenAccessLog()
{
    accessLog_->Reopen();
}

bool ProxyService::Shutdown(std::chrono::milliseconds grace, std::chrono::milliseconds limit)
{
    // The teardown runs on the first call only; a later call only waits on the sessions again.
    if (!shutDown_) {
        shutDown_ = true;
        post_->Close();
        if (listener_ && listener_->Running())
            listener_->Stop();
        listener_.reset();
        autoSaveTimer_->stop();
        periodTimer_->stop();
    }
    // With a zero grace this checks once and goes straight to cutting the sessions.
    bool ended = sessions_->WaitUntilNone(grace);
    if (!ended) {
        sessions_->CutAll();
        ended = sessions_->WaitUntilNone(limit);
    }
    // Every finished request's line is out before the program ends.
    accessLog_->Flush();
    return ended;
}

} // namespace zelto::proxy
