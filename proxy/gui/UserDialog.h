#pragma once
// The user dialog, shared by Add user and Edit user. Created once; controls
// keep their state between showings unless a command sets them.

#include "proxy/model/ProxyUser.h"
#include "proxy/model/UsageCalendar.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace zelto::proxy {

class UserDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UserDialog(QWidget *parent = nullptr);

    // 1 Download, 2 Upload, 3 Upload & Download.
    int32_t SelectedTrafficType() const;
    // Checks the matching button; any other value leaves the buttons as they are.
    void SelectTrafficType(int32_t type);

    // "Max traffic (MB)": empty, or a stored limit in megabytes. The limit
    // read back when OK was pressed is MaxTraffic().
    void ClearMaxTraffic();
    void ShowMaxTraffic(int64_t bytes);
    int64_t MaxTraffic() const { return maxTraffic_; }
    // The quota period: "None", "Day", "Week" or "Month" in cbPeriod (index
    // = PeriodKind), and for a month the day it begins on.
    UserPeriod Period() const;
    void ShowPeriod(const UserPeriod &period);

    // Values of the settings file not understood for the user being edited,
    // and the IP text as it stands: shown as such (the fields hold them as
    // written, the period box has an entry for one, a line below names them
    // all) and kept as they were unless their field is set anew. Empty for
    // a user without any.
    void ShowUnread(const std::vector<UnreadValue> &unread, const std::string &ip);
    // After OK: those still as they were written.
    std::vector<UnreadValue> StillUnread() const;

    // OK reads the limit; a text that is not a number of megabytes is
    // refused with a message and the dialog stays open. An address or a
    // limit not understood and left as it was shown passes.
    void accept() override;

    QLineEdit *edUserName;
    QLineEdit *edIP;
    QLineEdit *edMaxTraffic;
    QRadioButton *rbUpload;
    QRadioButton *rbDownload;
    QRadioButton *rbUploadDownload;
    QCheckBox *cbEnabled;
    QComboBox *cbPeriod;
    QSpinBox *sePeriodDay; // enabled for "Month" only
    QLabel *lbUnread;      // the values not understood; hidden without any

private:
    bool unreadLeft(const char *tag) const;

    int64_t shownLimit_ = 0;
    int64_t maxTraffic_ = 0;
    std::vector<UnreadValue> unread_;
    std::string unreadIP_;
    bool typeChosen_ = false;
    bool periodChosen_ = false;
    bool showing_ = false; // fields being set by the program, not the user
};

} // namespace zelto::proxy
