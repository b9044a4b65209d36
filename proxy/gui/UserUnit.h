#pragma once
// The user dialog, shared by Add user and Edit user. Created once; controls
// keep their state between showings unless a command sets them.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace zelto::proxy {

class TUserForm : public QDialog
{
    Q_OBJECT
public:
    explicit TUserForm(QWidget *parent = nullptr);

    // 1 Download, 2 Upload, 3 Upload & Download.
    int32_t SelectedTrafficType() const;
    // Checks the matching button; any other value leaves the buttons as they are.
    void SelectTrafficType(int32_t type);

    QLineEdit *edUserName;
    QLineEdit *edIP;
    QLineEdit *edMaxTraffic;
    QRadioButton *rbUpload;
    QRadioButton *rbDownload;
    QRadioButton *rbUploadDownload;
    QCheckBox *cbEnabled;
};

} // namespace zelto::proxy
