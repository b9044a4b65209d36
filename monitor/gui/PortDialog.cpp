/*
 * Builds the fixed-size port properties dialog by hand, refills its adapter and address lists each
 * time it is shown, and checks the port and any typed address before closing on OK. showEvent
 * calls FormShow. FormShow refills cbAdapter from the adapter source, storing each entry's
 * addresses as item data. cbAdapterChange then fills cbAddress from the current adapter, and
 * SelectPreset moves both boxes to the preset address. The rebuilding_ flag keeps the index-change
 * handler from refilling the address box while cbAdapter is being cleared and filled.
 */
#include "monitor/gui/PortDialog.h"

#include "common/core/MakerInfo.h"
#include "common/core/Text.h"
#include "common/gui/FieldCheck.h"
#include "monitor/core/MonitorEngine.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace zelto::monitor {

// adapterSource_ starts as QueryMachineAdapters until SetAdapterSource replaces it; FormShow
// treats an empty source the same as a failed query.
PortDialog::PortDialog(QWidget *parent) : QDialog(parent), adapterSource_(QueryMachineAdapters)
{
    setObjectName(QStringLiteral("EditPortForm"));
    setWindowTitle(QStringLiteral("Port properties"));
    // Wide enough for the longest IPv6 address.
    setFixedSize(436, 177);

    // Gives a widget an absolute position inside the dialog. A width of 0 keeps the widget's own
    // size, as the labels use; a positive width resizes it but keeps the hinted height.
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
    place(cbAdapter, "cbAdapter", 80, 12, 345);
    Label2 = new QLabel(QStringLiteral("IP"));
    place(Label2, "Label2", 16, 46, 0);
    cbAddress = new QComboBox;
    place(cbAddress, "cbAddress", 80, 44, 345);
    // An address no adapter lists yet (one about to be added, or a row moved
    // to another machine) may be typed.
    cbAddress->setEditable(true);
    // NoInsert keeps typed text out of the list, so findText in accept matches only entries that
    // FormShow or SelectPreset put there.
    cbAddress->setInsertPolicy(QComboBox::NoInsert);
    cbAddress->lineEdit()->setPlaceholderText(QStringLiteral("192.168.1.20 or 2001:db8::20"));
    cbAddress->setToolTip(
        QStringLiteral("Any address (IPv4 and IPv6), or one IPv4 or IPv6 address of this machine"));
    Label3 = new QLabel(QStringLiteral("Port"));
    place(Label3, "Label3", 16, 80, 0);
    edPort = new QLineEdit;
    place(edPort, "edPort", 80, 80, 345);
    edPort->setPlaceholderText(QStringLiteral("1 to 65535"));
    edPort->setToolTip(QStringLiteral("The TCP port to watch: a whole number from 1 to 65535"));
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setGeometry(8, 128, 417, 2);
    cbAdapter->setToolTip(QStringLiteral(
        "The network adapter whose addresses the IP list offers; Any adapter offers all"));
    OKButton = new QPushButton(QStringLiteral("OK"));
    place(OKButton, "OKButton", 264, 144, 75);
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"));
    place(CancelButton, "CancelButton", 352, 144, 75);

    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // currentIndexChanged also fires while the box is cleared and refilled. The guard skips those
    // signals during FormShow, which calls cbAdapterChange itself once the list is complete.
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
    // A port that ParsePortText rejects leaves the dialog open, with the refusal shown on edPort.
    if (!Port()) {
        RefuseFieldText(edPort, ToQString(InvalidPortMessage(PortText())),
                        QLatin1String(MonitorTitle));
        return;
    }
    // What the list offers is taken as it is (a name an older row holds
    // included); a typed address must be one, and is kept in canonical form.
    const QString typed = cbAddress->currentText();
    // AnyAddress, or text exactly equal to a listed item, is accepted unchanged. Only text that
    // matches no item is parsed, after its blanks are trimmed.
    if (typed != QLatin1String(AnyAddress) && cbAddress->findText(typed, Qt::MatchExactly) < 0) {
        const std::optional<std::string> address =
            TypedListenAddress(std::string(TrimBlanks(FromQString(typed))));
        if (!address) {
            RefuseFieldText(cbAddress->lineEdit(),
                            ToQString(InvalidListenAddressMessage(FromQString(typed))),
                            QLatin1String(MonitorTitle));
            return;
        }
        // The canonical form replaces the typed text, so AddressText returns it once the dialog is
        // accepted.
        cbAddress->setEditText(ToQString(*address));
    }
    QDialog::accept();
}

std::string PortDialog::AddressText() const
{
    return FromQString(cbAddress->currentText());
}

void PortDialog::showEvent(QShowEvent *event)
{
    // FormShow runs before the base showEvent so the lists are already filled when the dialog
    // appears.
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
    // An unset adapter source counts as a failed query, the same as one returning nullopt.
    const auto adapters = adapterSource_ ? adapterSource_() : std::nullopt;
    if (!adapters) {
        cbAdapter->addItem(QStringLiteral("Error"));
        // Index -1 leaves no adapter selected even though "Error" is listed. rebuilding_ is
        // cleared only after this, so none of these changes refilled cbAddress.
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
        // Each adapter entry becomes one item whose data is its address list. The item at index 0
        // is AnyAdapter and carries no data.
        cbAdapter->addItem(ToQString(entry.Text), addresses);
        // The open list shows an adapter's addresses in full.
        cbAdapter->view()->setMinimumWidth(
            std::max(cbAdapter->view()->minimumWidth(),
                     cbAdapter->fontMetrics().horizontalAdvance(ToQString(entry.Text)) + 32));
    }
    // This selection happens while rebuilding_ is still set, so it does not reach the handler. The
    // explicit cbAdapterChange call that follows puts AnyAddress alone in the address box.
    cbAdapter->setCurrentIndex(0);
    rebuilding_ = false;
    cbAdapterChange();
    // SelectPreset must run last, because cbAdapterChange clears the address box and would drop
    // its choice.
    SelectPreset();
}

void PortDialog::SelectPreset()
{
    // With an empty or AnyAddress preset, the Any adapter and Any address selection made by
    // cbAdapterChange stays.
    if (preset_.empty() || preset_ == AnyAddress)
        return;
    // The search starts at index 1 to skip AnyAdapter. Selecting an adapter refills cbAddress
    // through the connection before the address index is set. For example, a preset listed second
    // by the adapter at index 2 selects adapter 2 and address 1.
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
    // Index 0 offers only AnyAddress, and a positive index offers that adapter's stored addresses.
    // Index -1 (the "Error" state) leaves the address box empty, with nothing to select.
    if (cbAdapter->currentIndex() == 0)
        cbAddress->addItem(QLatin1String(AnyAddress));
    else if (cbAdapter->currentIndex() > 0)
        cbAddress->addItems(cbAdapter->currentData().toStringList());
    if (cbAddress->count() > 0)
        cbAddress->setCurrentIndex(0);
}

} // namespace zelto::monitor
