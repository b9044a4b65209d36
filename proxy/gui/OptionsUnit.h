#pragma once
// The proxy's options: the stored copy in the user's settings and the live
// copy in the options dialog's controls.

#include "common/core/MakerInfo.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zelto::proxy {

inline constexpr const char *ProxyProgramTitle = zelto::ProxyTitle;

// The four options as text, exactly as typed; ports become numbers only when
// the proxy starts.
struct ProxyOptions
{
    QString LocalPort = "8080";
    QString OuterPort;
    QString OuterAddr;
    bool Autostart = false;
};

// Group "Option" of QSettings(NativeFormat, UserScope, "Zelto", program title);
// missing values give the defaults above, an "Autostart" that is not a
// non-zero integer reads as off.
ProxyOptions ReadProxyOptions(const QString &programTitle = ProxyProgramTitle);
// Writes all four as strings ("Autostart" "1" or "0"). False when the settings
// could not be written.
bool WriteProxyOptions(const ProxyOptions &options,
                       const QString &programTitle = ProxyProgramTitle);

class TOptionsForm : public QDialog
{
    Q_OBJECT
public:
    explicit TOptionsForm(QWidget *parent = nullptr);

    void SetOptions(const ProxyOptions &options);
    ProxyOptions Options() const;
    // OK takes the ports only as whole numbers from 1 to 65535 (the outer
    // one may be empty) and writes them back as plain digits; any other text
    // is refused with a message, on its own tab, and the dialog stays open.
    void accept() override;

    QTabWidget *PageControl1 = nullptr;
    QCheckBox *cbAutostart = nullptr;
    QLineEdit *edPort = nullptr;
    QLineEdit *edExtProxyPort = nullptr;
    QLineEdit *edExtProxyAddr = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected:
    // Every showing opens on "General".
    void showEvent(QShowEvent *event) override;
};

} // namespace zelto::proxy
