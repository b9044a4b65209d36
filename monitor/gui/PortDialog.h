#pragma once
// "Port properties": the local address, picked from the machine's adapters,
// and the port of one watched port. Created once and reused; the adapter and
// address lists are rebuilt every time it is shown.

#include "monitor/core/Adapters.h"

#include <QDialog>

#include <cstdint>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelto::monitor {

class PortDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PortDialog(QWidget *parent = nullptr);

    void SetAdapterSource(AdapterSource source) { adapterSource_ = std::move(source); }

    // The address to show selected at the next showing, with the adapter that
    // carries it; empty for "Any adapter" and "Any address".
    void SelectOnShow(const std::string &address) { preset_ = address; }

    std::string PortText() const;
    // The port typed, once OK has taken it: a whole number from 1 to 65535.
    std::optional<uint16_t> Port() const;
    std::string AddressText() const;
    // OK (or Enter) takes the port only as a whole number from 1 to 65535;
    // any other text is refused with a message and the dialog stays open.
    void accept() override;

    // Rebuilds the address list from the chosen adapter entry.
    void cbAdapterChange();

    QLabel *Label1;
    QComboBox *cbAdapter;
    QLabel *Label2;
    QComboBox *cbAddress;
    QLabel *Label3;
    QLineEdit *edPort;
    QPushButton *OKButton;
    QPushButton *CancelButton;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void SelectPreset();

    AdapterSource adapterSource_;
    std::string preset_;
    bool rebuilding_ = false;
};

} // namespace zelto::monitor
