#pragma once
// The proxy's options as the user edits them.

#include "common/core/MachineAddresses.h"
#include "proxy/model/ProxyOptions.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace zelto::proxy {

class OptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit OptionsDialog(QWidget *parent = nullptr);

    void SetOptions(const ProxyOptions &options);
    // The access log's file when the options name none: the path field shows
    // it, and leaving it there keeps following it.
    void SetDefaultAccessLogPath(const QString &path);
    ProxyOptions Options() const;
    // OK takes the ports only as whole numbers from 1 to 65535 (the outer
    // one may be empty, the tunnel ports a list of them, maybe none) and
    // writes them back as plain digits; any other text is refused with a
    // message, on its own tab, and the dialog stays open.
    void accept() override;

    QTabWidget *PageControl1 = nullptr;
    QCheckBox *cbAutostart = nullptr;
    QSpinBox *seHistoryDays = nullptr; // 0: keep all
    QSpinBox *seAutoSave = nullptr;    // minutes; 0: never
    // All addresses, loopback only, then each of the machine's addresses.
    QComboBox *cbListenOn = nullptr;
    QLineEdit *edPort = nullptr;
    QLineEdit *edExtProxyPort = nullptr;
    QLineEdit *edExtProxyAddr = nullptr;
    // Item 0 blocks matching URLs, item 1 allows only matching URLs.
    QComboBox *cbWebPolicy = nullptr;
    QLineEdit *edTunnelPorts = nullptr;
    QCheckBox *cbAccessLog = nullptr;
    QLineEdit *edAccessLogPath = nullptr;
    // Items in LogRotation's order: none, by size, daily.
    QComboBox *cbLogRotation = nullptr;
    QSpinBox *seLogMaxMB = nullptr;
    QSpinBox *seLogKeep = nullptr;
    QCheckBox *cbLogSyslog = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

    // The machine's addresses "Listen on" offers; tests give their own.
    std::function<std::vector<IpAddress>()> ListMachineAddresses = MachineAddresses;

private:
    void FillListenChoices(const QString &current);
    // Size and count only where they apply, the rest only with the log on.
    void EnableLogFields();
    QString defaultLogPath_;

protected:
    // Every showing opens on "General".
    void showEvent(QShowEvent *event) override;
};

} // namespace zelto::proxy
