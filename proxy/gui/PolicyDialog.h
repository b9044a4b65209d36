#pragma once
// The web policy dialog, shared by Add and Edit web policy.

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace zelto::proxy {

class PolicyDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PolicyDialog(QWidget *parent = nullptr);

    QLineEdit *edURL;
    // Item position is the action number; item text its caption.
    QComboBox *cbAction;
};

} // namespace zelto::proxy
