/*
 * Builds the proxy's options dialog as four tabs over one set of control pointers, and moves a
 * ProxyOptions value into and out of those controls. SetOptions fills every control and then sets
 * which access-log fields are enabled; Options reads the controls back into a new value, so the
 * two round-trip. The access-log path is stored empty whenever it equals the default path, so the
 * stored options follow later defaults. accept checks and rewrites the port texts before closing,
 * and each showing starts on the first tab.
 */
#include "proxy/gui/OptionsDialog.h"

#include "common/core/Text.h"
#include "common/gui/FieldCheck.h"
#include "common/gui/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <optional>

namespace zelto::proxy {

namespace {

// A tab page: picture, heading, line, then the page's own controls.
QWidget *NewPage(QStyle::StandardPixmap picture, const QString &heading, QLayout *contents)
{
    // The page owns the outer layout; the head and contents layouts become its children through
    // addLayout, and addTab later reparents the page into the tab widget.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setPixmap(page->style()->standardIcon(picture).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    head->addWidget(icon);
    // Stretch 1 gives the heading all spare width, so the 32-pixel icon keeps its fixed size at
    // the left.
    head->addWidget(new QLabel(heading), 1);
    layout->addLayout(head);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addLayout(contents);
    // The trailing stretch keeps the controls at the top of the page when the tab is taller than
    // they need.
    layout->addStretch(1);
    return page;
}

} // namespace

OptionsDialog::OptionsDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName("OptionsForm");
    setWindowTitle("Options");
    setFixedSize(460, 300);

    // Tab order fixes the indices used elsewhere: 0 General, 1 Proxy port, 2 Web policy, 3 Access
    // log; showEvent and accept select tabs by these numbers.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");

    cbAutostart = new QCheckBox("Autostart proxy");
    cbAutostart->setObjectName("cbAutostart");
    seHistoryDays = new QSpinBox;
    seHistoryDays->setObjectName("seHistoryDays");
    seHistoryDays->setRange(0, MaxHistoryDays);
    seHistoryDays->setSuffix(" days");
    // The special text replaces the minimum, 0, so the box reads as keep all instead of 0 days.
    seHistoryDays->setSpecialValueText("0 days (keep all)");
    auto *history = new QHBoxLayout;
    history->addWidget(new QLabel("Keep URL history for"));
    history->addWidget(seHistoryDays);
    history->addStretch(1);
    seAutoSave = new QSpinBox;
    seAutoSave->setObjectName("seAutoSave");
    seAutoSave->setRange(0, MaxAutoSaveMinutes);
    seAutoSave->setSuffix(" minutes");
    // Likewise 0 minutes shows as never.
    seAutoSave->setSpecialValueText("never");
    auto *autoSave = new QHBoxLayout;
    autoSave->addWidget(new QLabel("Save changes every"));
    autoSave->addWidget(seAutoSave);
    autoSave->addStretch(1);
    auto *general = new QVBoxLayout;
    general->addWidget(cbAutostart);
    general->addLayout(history);
    general->addLayout(autoSave);
    PageControl1->addTab(NewPage(QStyle::SP_ComputerIcon, "General program options", general),
                         "General");

    edPort = new QLineEdit;
    edPort->setObjectName("edPort");
    edExtProxyPort = new QLineEdit;
    edExtProxyPort->setObjectName("edExtProxyPort");
    edExtProxyAddr = new QLineEdit;
    edExtProxyAddr->setObjectName("edExtProxyAddr");
    cbListenOn = new QComboBox;
    cbListenOn->setObjectName("cbListenOn");
    cbListenOn->setToolTip("The addresses browsers reach the proxy at; takes effect at the next "
                           "start");
    auto *ports = new QFormLayout;
    ports->addRow("Listen on", cbListenOn);
    ports->addRow("Local proxy port", edPort);
    ports->addRow("Outer proxy port", edExtProxyPort);
    ports->addRow("Outer proxy address", edExtProxyAddr);
    PageControl1->addTab(NewPage(QStyle::SP_DriveNetIcon, "General proxy options", ports),
                         "Proxy port");

    cbWebPolicy = new QComboBox;
    cbWebPolicy->setObjectName("cbWebPolicy");
    // SetOptions and Options map index 0 to AllowOnlyMatching false and index 1 to true, so the
    // item order must not change.
    cbWebPolicy->addItems({"Block matching URLs (default)", "Allow only matching URLs"});
    edTunnelPorts = new QLineEdit;
    edTunnelPorts->setObjectName("edTunnelPorts");
    edTunnelPorts->setToolTip("Ports a browser may open a tunnel (CONNECT) to, e.g. 443, 8443");
    auto *policy = new QFormLayout;
    policy->addRow("Web policy", cbWebPolicy);
    policy->addRow("Tunnel ports", edTunnelPorts);
    PageControl1->addTab(NewPage(QStyle::SP_MessageBoxWarning, "Web policy options", policy),
                         "Web policy");

    cbAccessLog = new QCheckBox("Write an access log (one line per request)");
    cbAccessLog->setObjectName("cbAccessLog");
    edAccessLogPath = new QLineEdit;
    edAccessLogPath->setObjectName("edAccessLogPath");
    edAccessLogPath->setToolTip("The file report tools such as SARG or GoAccess read; "
                                "SIGHUP reopens it");
    cbLogRotation = new QComboBox;
    cbLogRotation->setObjectName("cbLogRotation");
    // Item order must match LogRotation's values, since SetOptions and Options cast between the
    // index and the enum directly.
    cbLogRotation->addItems({"Never (leave it to logrotate)", "By size", "Daily"});
    seLogMaxMB = new QSpinBox;
    seLogMaxMB->setObjectName("seLogMaxMB");
    // Size and kept-file count start at 1, so unlike the spin boxes above they have no zero case.
    seLogMaxMB->setRange(1, MaxAccessLogMB);
    seLogMaxMB->setSuffix(" MB");
    seLogKeep = new QSpinBox;
    seLogKeep->setObjectName("seLogKeep");
    seLogKeep->setRange(1, MaxAccessLogKeep);
    seLogKeep->setSuffix(" old files");
    auto *rotation = new QHBoxLayout;
    rotation->addWidget(cbLogRotation);
    rotation->addWidget(seLogMaxMB);
    auto *keep = new QHBoxLayout;
    keep->addWidget(seLogKeep);
    keep->addStretch(1);
    cbLogSyslog = new QCheckBox("Also to the system log (local4)");
    cbLogSyslog->setObjectName("cbLogSyslog");
    auto *accessLog = new QFormLayout;
    accessLog->addRow(cbAccessLog);
    accessLog->addRow("File", edAccessLogPath);
    accessLog->addRow("Rotate", rotation);
    accessLog->addRow("Keep", keep);
    accessLog->addRow(cbLogSyslog);
    PageControl1->addTab(
        NewPage(QStyle::SP_FileDialogDetailedView, "Access log options", accessLog), "Access log");
    // Both signals rerun EnableLogFields, so ticking the log or picking a rotation immediately
    // enables only the fields that apply.
    connect(cbAccessLog, &QCheckBox::toggled, this, &OptionsDialog::EnableLogFields);
    connect(cbLogRotation, &QComboBox::currentIndexChanged, this, &OptionsDialog::EnableLogFields);

    btOK = new QPushButton("OK");
    btOK->setObjectName("btOK");
    btOK->setDefault(true);
    btCancel = new QPushButton("Cancel");
    btCancel->setObjectName("btCancel");
    // OK goes through the overridden accept, which may refuse and keep the dialog open; Cancel
    // closes without checks.
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // Filling with defaults here also builds the Listen on choices and sets the log fields'
    // enabled state before any caller supplies options.
    SetOptions(ProxyOptions{});
}

void OptionsDialog::SetOptions(const ProxyOptions &options)
{
    // The list is rebuilt on every call, so the machine's addresses are read fresh each time
    // options are loaded.
    FillListenChoices(options.ListenOn);
    edPort->setText(options.LocalPort);
    edExtProxyPort->setText(options.OuterPort);
    edExtProxyAddr->setText(options.OuterAddr);
    cbAutostart->setChecked(options.Autostart);
    seHistoryDays->setValue(options.HistoryDays);
    seAutoSave->setValue(options.AutoSaveMinutes);
    cbWebPolicy->setCurrentIndex(options.AllowOnlyMatching ? 1 : 0);
    edTunnelPorts->setText(options.TunnelPorts);
    cbAccessLog->setChecked(options.AccessLogOn);
    // An empty stored path shows the current default, which Options turns back into empty if it is
    // left unchanged.
    edAccessLogPath->setText(options.AccessLogPath.isEmpty() ? defaultLogPath_
                                                             : options.AccessLogPath);
    cbLogRotation->setCurrentIndex(int(options.AccessLogRotation));
    seLogMaxMB->setValue(options.AccessLogMaxMB);
    seLogKeep->setValue(options.AccessLogKeep);
    cbLogSyslog->setChecked(options.AccessLogToSystemLog);
    // Called explicitly because setChecked and setCurrentIndex do not emit when the value is
    // unchanged, so the connected signals alone would not always set the enabled state.
    EnableLogFields();
}

void OptionsDialog::SetDefaultAccessLogPath(const QString &path)
{
    // Decided before the default changes: a field still showing the old default follows the new
    // one, while a typed path is left alone; e.g. with default a.log shown, passing b.log shows
    // b.log, but a field holding c.log keeps it.
    const bool following = edAccessLogPath->text() == defaultLogPath_;
    defaultLogPath_ = path;
    if (following)
        edAccessLogPath->setText(path);
}

void OptionsDialog::EnableLogFields()
{
    const bool on = cbAccessLog->isChecked();
    // The cast relies on the combo items being in LogRotation's order.
    const auto rotation = LogRotation(cbLogRotation->currentIndex());
    edAccessLogPath->setEnabled(on);
    cbLogRotation->setEnabled(on);
    // For example, log on with Daily enables the keep count but not the size; with None both stay
    // off; with the log off every field below the checkbox is disabled.
    seLogMaxMB->setEnabled(on && rotation == LogRotation::BySize);
    seLogKeep->setEnabled(on && rotation != LogRotation::None);
    cbLogSyslog->setEnabled(on);
}

void OptionsDialog::FillListenChoices(const QString &current)
{
    cbListenOn->clear();
    // Item data carries what Options stores: the ListenOnAll or ListenOnLoopback value for the
    // first two, the address text itself for the rest.
    cbListenOn->addItem("All addresses (IPv4 and IPv6)", QString(ListenOnAll));
    cbListenOn->addItem("Loopback only (127.0.0.1 and ::1)", QString(ListenOnLoopback));
    for (const IpAddress &address : ListMachineAddresses())
        cbListenOn->addItem(ToQString(IpAddressText(address)), ToQString(IpAddressText(address)));
    // The first lookup compares the stored value with each item's data as a string, without regard
    // to case.
    int index = cbListenOn->findData(current, Qt::UserRole, Qt::MatchFixedString);
    if (index < 0) {
        // A stored address this machine no longer holds stays chosen (the
        // adapter may come back); the proxy says so when it cannot listen.
        const std::optional<IpAddress> address = ParseIpAddress(FromQString(current));
        // A value that parses as an address is searched again in IpAddressText's form, so a
        // differently written address still selects its listed item; text that does not parse is
        // searched as it stands.
        const QString text = address ? ToQString(IpAddressText(*address)) : current;
        index = cbListenOn->findData(text);
        if (index < 0) {
            // The extra item keeps the stored text as its data, so Options returns it unchanged
            // unless the user picks another.
            cbListenOn->addItem(text + " (not on this machine now)", text);
            index = cbListenOn->count() - 1;
        }
    }
    cbListenOn->setCurrentIndex(index);
}

ProxyOptions OptionsDialog::Options() const
{
    ProxyOptions options;
    options.LocalPort = edPort->text();
    options.OuterPort = edExtProxyPort->text();
    options.OuterAddr = edExtProxyAddr->text();
    options.ListenOn = cbListenOn->currentData().toString();
    options.Autostart = cbAutostart->isChecked();
    options.HistoryDays = seHistoryDays->value();
    options.AutoSaveMinutes = seAutoSave->value();
    options.TunnelPorts = edTunnelPorts->text();
    options.AllowOnlyMatching = cbWebPolicy->currentIndex() == 1;
    options.AccessLogOn = cbAccessLog->isChecked();
    const QString path = edAccessLogPath->text().trimmed();
    // A path equal to the default is stored empty, so the options keep following whatever default
    // is set next; surrounding spaces are dropped before the comparison.
    options.AccessLogPath = path == defaultLogPath_ ? QString() : path;
    options.AccessLogRotation = LogRotation(cbLogRotation->currentIndex());
    options.AccessLogMaxMB = seLogMaxMB->value();
    options.AccessLogKeep = seLogKeep->value();
    options.AccessLogToSystemLog = cbLogSyslog->isChecked();
    return options;
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    // Reset before the base call so the dialog never opens on the tab left showing last time,
    // including a tab chosen by a refused OK.
    PageControl1->setCurrentIndex(0);
    QDialog::showEvent(event);
}

void OptionsDialog::accept()
{
    // The proxy reads the texts as numbers only when it starts: they are kept
    // as plain digits, which read back as the port checked here.
    const auto check = [this](QLineEdit *field, bool mayBeEmpty) -> std::optional<QString> {
        const std::string text = FromQString(field->text());
        // An allowed empty field, even one holding only spaces, becomes an empty string; a
        // required empty field goes on to ParsePortText like any other text.
        if (mayBeEmpty && field->text().trimmed().isEmpty())
            return QString();
        if (const auto port = ParsePortText(text))
            return QString::number(*port);
        // Both port fields are on tab 1, so the refusal is shown where the field is.
        PageControl1->setCurrentIndex(1);
        RefuseFieldText(field, ToQString(InvalidPortMessage(text)), ProxyProgramTitle);
        return std::nullopt;
    };
    // The local port is checked first and the first refusal stops the rest, so only one message
    // appears per OK.
    const auto local = check(edPort, false);
    if (!local)
        return;
    const auto outer = check(edExtProxyPort, true);
    if (!outer)
        return;
    std::string bad;
    const std::vector<uint16_t> tunnelPorts =
        ParseTunnelPorts(FromQString(edTunnelPorts->text()), &bad);
    // Any rejected entry refuses the whole list, shown on tab 2 where the field is.
    if (!bad.empty()) {
        PageControl1->setCurrentIndex(2);
        RefuseFieldText(edTunnelPorts, ToQString(InvalidPortMessage(bad)), ProxyProgramTitle);
        return;
    }
    // Fields are rewritten only after every check passed, so a refused OK leaves all texts as
    // typed.
    edPort->setText(*local);
    edExtProxyPort->setText(*outer);
    // The list is written back in TunnelPortsText's form from the parsed numbers.
    edTunnelPorts->setText(TunnelPortsText(tunnelPorts));
    QDialog::accept();
}

} // namespace zelto::proxy
