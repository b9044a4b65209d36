#include "monitor/gui/PortDialog.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"
#include "common/gui/FieldCheck.h"
#include "monitor/core/MonitorEngine.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace zelto::monitor {

PortDialog::PortDialog(QWidget *parent) : QDialog(parent), adapterSource_(QueryMachineAdapters)
{
    setObjectName(QStringLiteral("EditPortForm"));
    setWindowTitle(QStringLiteral("Port properties"));
    setFixedSize(316, 177);

    auto place = [this](QWidget *w, const char *name, int x, int y, int width) {
        w->setObjectName(QLatin1String(name));
        w->setParent(this);
        w->move(x, y);
        if (width > 0)
            w->resize(width, w->sizeHint().height());
    };
    Label1 = new QLabel(QStringLiteral("Adapter"));
    place(Label1, "Label1", 16, 14, 0);
    cbAdapter = new QComboBox;
    place(cbAdapter, "cbAdapter", 80, 12, 225);
    Label2 = new QLabel(QStringLiteral("IP"));
    place(Label2, "Label2", 16, 46, 0);
    cbAddress = new QComboBox;
    place(cbAddress, "cbAddress", 80, 44, 225);
    Label3 = new QLabel(QStringLiteral("Port"));
    place(Label3, "Label3", 16, 80, 0);
    edPort = new QLineEdit;
    place(edPort, "edPort", 80, 80, 225);
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setGeometry(8, 128, 297, 2);
    // What each field does, in one line.
    cbAdapter->setToolTip(QStringLiteral(
        "The network adapter whose addresses the IP list offers; Any adapter offers all"));
    cbAddress->setToolTip(QStringLiteral(
        "The local address to listen on; Any address listens on every address, IPv4 and IPv6"));
    edPort->setToolTip(QStringLiteral("The TCP port to watch, a whole number from 1 to 65535"));

    OKButton = new QPushButton(QStringLiteral("OK"));
    place(OKButton, "OKButton", 144, 144, 75);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    place(CancelButton, "CancelButton", 232, 144, 75);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbAdapter, &QComboBox::currentIndexChanged, this, [this] {
        if (!rebuilding_)
            cbAdapterChange();
    });
}

std::string PortDialog::PortText() const
{
    return FromQString(edPort->text());
}

std::optional<uint16_t> PortDialog::Port() const
{
    return ParsePortText(PortText());
}

void PortDialog::accept()
{
    if (!Port()) {
        RefuseFieldText(edPort, ToQString(InvalidPortMessage(PortText())),
                        QLatin1String(MonitorTitle));
        return;
    }
    QDialog::accept();
}

std::string PortDialog::AddressText() const
{
    return FromQString(cbAddress->currentText());
}

void PortDialog::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
    // Typing replaces the port shown rather than adding to it.
    edPort->setFocus(Qt::OtherFocusReason);
    edPort->selectAll();
}

void PortDialog::FormShow()
{
    rebuilding_ = true;
    cbAdapter->clear();
    cbAdapter->addItem(QLatin1String(AnyAdapter));
    const auto adapters = adapterSource_ ? adapterSource_() : std::nullopt;
    if (!adapters) {
        cbAdapter->addItem(QStringLiteral("Error"));
        cbAdapter->setCurrentIndex(-1);
        rebuilding_ = false;
        // The address box keeps its list, but an edited row keeps its address.
        if (!preset_.empty()) {
            cbAddress->clear();
            cbAddress->addItem(ToQString(preset_));
            cbAddress->setCurrentIndex(0);
        }
        return;
    }
    for (const AdapterEntry &entry : AdapterEntries(*adapters)) {
        QStringList addresses;
        for (const std::string &address : entry.Addresses)
            addresses << ToQString(address);
        cbAdapter->addItem(ToQString(entry.Text), addresses);
    }
    cbAdapter->setCurrentIndex(0);
    rebuilding_ = false;
    cbAdapterChange();
    SelectPreset();
}

void PortDialog::SelectPreset()
{
    if (preset_.empty() || preset_ == AnyAddress)
        return;
    for (int i = 1; i < cbAdapter->count(); ++i) {
        const int at = cbAdapter->itemData(i).toStringList().indexOf(ToQString(preset_));
        if (at >= 0) {
            cbAdapter->setCurrentIndex(i);
            cbAddress->setCurrentIndex(at);
            return;
        }
    }
    // An address no adapter carries now (a name, or a vanished adapter) is
    // still offered, so confirming without a new choice keeps it.
    cbAddress->addItem(ToQString(preset_));
    cbAddress->setCurrentIndex(cbAddress->count() - 1);
}

void PortDialog::cbAdapterChange()
{
    cbAddress->clear();
    if (cbAdapter->currentIndex() == 0)
        cbAddress->addItem(QLatin1String(AnyAddress));
    else if (cbAdapter->currentIndex() > 0)
        cbAddress->addItems(cbAdapter->currentData().toStringList());
    if (cbAddress->count() > 0)
        cbAddress->setCurrentIndex(0);
}

} // namespace zelto::monitor
