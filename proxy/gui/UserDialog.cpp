#include "proxy/gui/UserDialog.h"

#include "common/core/IpAddress.h"
#include "common/core/MakerInfo.h"
#include "common/core/Text.h"
#include "common/gui/FieldCheck.h"
#include "proxy/gui/DialogFrame.h"
#include "proxy/model/AdminText.h"
#include "proxy/model/ProxyLists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace zelto::proxy {

UserDialog::UserDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UserDialog"));
    setWindowTitle(QStringLiteral("User"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MakeHeading(style()->standardIcon(QStyle::SP_DirHomeIcon),
                                  QStringLiteral("User options"), this));

    auto *fields = new QFormLayout;
    auto addEdit = [&](const char *name, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        fields->addRow(label, edit);
        return edit;
    };
    edUserName = addEdit("edUserName", QStringLiteral("User name"));
    edIP = addEdit("edIP", QStringLiteral("IP"));
    edIP->setPlaceholderText(QStringLiteral("192.168.1.20, 2001:db8::20 or 192.168.1.0/24"));
    edIP->setToolTip(QStringLiteral(
        "The client's IPv4 or IPv6 address, or a range of addresses in CIDR form; where ranges "
        "overlap, the most specific one that holds the client is its user"));
    edMaxTraffic = addEdit("edMaxTraffic", QStringLiteral("Max traffic (MB)"));
    layout->addLayout(fields);

    auto *group = new QGroupBox(QStringLiteral("Max traffic for:   "), this);
    auto *groupLayout = new QVBoxLayout(group);
    auto addRadio = [&](const char *name, const QString &caption) {
        auto *radio = new QRadioButton(caption, group);
        radio->setObjectName(QLatin1String(name));
        groupLayout->addWidget(radio);
        return radio;
    };
    rbUpload = addRadio("rbUpload", QStringLiteral("Upload"));
    rbDownload = addRadio("rbDownload", QStringLiteral("Download"));
    rbUploadDownload = addRadio("rbUploadDownload", QStringLiteral("Upload && Download"));
    rbDownload->setChecked(true);
    layout->addWidget(group);

    // When the counter starts again from 0 by itself.
    auto *period = new QGroupBox(QStringLiteral("Quota period"), this);
    auto *periodLayout = new QFormLayout(period);
    cbPeriod = new QComboBox(period);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    for (PeriodKind kind : {PeriodKind::None, PeriodKind::Day, PeriodKind::Week, PeriodKind::Month})
        cbPeriod->addItem(QLatin1String(PeriodKindName(kind)));
    cbPeriod->setToolTip(QStringLiteral("When the counter starts again from 0 by itself: never "
                                        "(None), or at local midnight each day, week or month"));
    periodLayout->addRow(QStringLiteral("Renew"), cbPeriod);
    sePeriodDay = new QSpinBox(period);
    sePeriodDay->setObjectName(QStringLiteral("sePeriodDay"));
    sePeriodDay->setRange(FirstPeriodDay, LastPeriodDay);
    sePeriodDay->setEnabled(false);
    periodLayout->addRow(QStringLiteral("Month begins on day"), sePeriodDay);
    connect(cbPeriod, &QComboBox::currentIndexChanged, this,
            [this](int index) { sePeriodDay->setEnabled(index == int(PeriodKind::Month)); });
    layout->addWidget(period);

    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    cbEnabled->setChecked(true);
    layout->addWidget(cbEnabled);

    // What each field does, in one line.
    edUserName->setToolTip(
        QStringLiteral("The user's name, shown in the lists, the charts and the access log"));
    edMaxTraffic->setToolTip(
        QStringLiteral("The traffic limit in MB (1 MB = 1024 KB); empty or 0: no limit"));
    rbUpload->setToolTip(QStringLiteral("Count what the user sends toward the limit"));
    rbDownload->setToolTip(QStringLiteral("Count what the user receives toward the limit"));
    rbUploadDownload->setToolTip(
        QStringLiteral("Count what the user sends and receives toward the limit"));
    sePeriodDay->setToolTip(
        QStringLiteral("The day of the month on which a Month period starts again"));
    cbEnabled->setToolTip(QStringLiteral("A disabled user is refused with \"Account disabled\""));

    AddOkCancel(this, layout);
    FixClientSize(this, 311, 433);
}

int32_t UserDialog::SelectedTrafficType() const
{
    if (rbUpload->isChecked())
        return Upload;
    if (rbUploadDownload->isChecked())
        return UploadDownload;
    return Download;
}

void UserDialog::SelectTrafficType(int32_t type)
{
    switch (type) {
    case Download:
        rbDownload->setChecked(true);
        break;
    case Upload:
        rbUpload->setChecked(true);
        break;
    case UploadDownload:
        rbUploadDownload->setChecked(true);
        break;
    default:
        break;
    }
}

UserPeriod UserDialog::Period() const
{
    const auto kind = PeriodKind(cbPeriod->currentIndex());
    return {kind, kind == PeriodKind::Month ? sePeriodDay->value() : FirstPeriodDay};
}

void UserDialog::ShowPeriod(const UserPeriod &period)
{
    cbPeriod->setCurrentIndex(int(period.Kind));
    sePeriodDay->setValue(ClampPeriodDay(period.MonthDay));
}

void UserDialog::ClearMaxTraffic()
{
    edMaxTraffic->clear();
    shownLimit_ = 0;
}

void UserDialog::ShowMaxTraffic(int64_t bytes)
{
    edMaxTraffic->setText(ToQString(MaxTrafficToDialogText(bytes)));
    shownLimit_ = bytes;
}

void UserDialog::accept()
{
    const AddressRangeParse address = ParseAddressRange(FromQString(edIP->text().trimmed()));
    if (!address.Range) {
        RefuseFieldText(edIP, ToQString(address.Refusal), QLatin1String(ProxyTitle));
        return;
    }
    // Kept as it is shown: one spelling for each address.
    edIP->setText(ToQString(AddressRangeText(*address.Range)));
    const MaxTrafficReading limit = MaxTrafficFromDialog(
        FromQString(edMaxTraffic->text()), shownLimit_, FromQString(locale().decimalPoint()));
    if (!limit.Bytes) {
        RefuseFieldText(edMaxTraffic, ToQString(limit.Message), QLatin1String(ProxyTitle));
        return;
    }
    maxTraffic_ = *limit.Bytes;
    QDialog::accept();
}

} // namespace zelto::proxy
