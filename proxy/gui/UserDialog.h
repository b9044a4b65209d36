#pragma once
// The user dialog, shared by Add user and Edit user. Created once; controls
// keep their state between showings unless a command sets them.

#include "proxy/model/UsageCalendar.h"

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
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

    // OK reads the limit; a text that is not a number of megabytes is
    // refused with a message and the dialog stays open.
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

private:
    int64_t shownLimit_ = 0;
    int64_t maxTraffic_ = 0;
};

} // namespace zelto::proxy
