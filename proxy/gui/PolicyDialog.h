#pragma once
// The web policy dialog, shared by Add and Edit web policy.

#include <QDialog>

class QCheckBox;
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
    // The URL text names a host: the entry matches it and its subdomains.
    QCheckBox *cbHostOnly;
};

} // namespace zelto::proxy
