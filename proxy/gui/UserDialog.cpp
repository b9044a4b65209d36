/*
 * Edits one proxy user: name, IP address or CIDR range, traffic limit in MB, the direction that
 * counts toward it, the quota period and whether the account is enabled. The caller fills the
 * fields through ShowPeriod, ShowMaxTraffic or ClearMaxTraffic, and through ShowUnread for
 * settings values that could not be read. The showing_, typeChosen_ and periodChosen_ flags
 * separate the dialog's own updates from the user's, so StillUnread can report which unread values
 * were left untouched. accept checks the IP and the limit, refuses the field in error and keeps
 * the dialog open, or stores the limit in bytes in maxTraffic_.
 */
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
#include <QLabel>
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
    // Each edit gets its object name and a labelled form row, in call order.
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
    // Download is the default; SelectedTrafficType also falls back to it.
    rbDownload->setChecked(true);
    layout->addWidget(group);

    // When the counter starts again from 0 by itself.
    auto *period = new QGroupBox(QStringLiteral("Quota period"), this);
    auto *periodLayout = new QFormLayout(period);
    cbPeriod = new QComboBox(period);
    cbPeriod->setObjectName(QStringLiteral("cbPeriod"));
    // Items go in this order, and Period and ShowPeriod treat the combo index as the kind's value.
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
    // The day spin box applies only to a Month period.
    connect(cbPeriod, &QComboBox::currentIndexChanged, this,
            [this](int index) { sePeriodDay->setEnabled(index == int(PeriodKind::Month)); });
    layout->addWidget(period);
    // What the user sets anew replaces what was not understood.
    connect(cbPeriod, &QComboBox::activated, this, [this] { periodChosen_ = true; });
    // A day change counts as chosen only outside ShowPeriod and ShowUnread, which set showing_
    // around their own updates.
    connect(sePeriodDay, &QSpinBox::valueChanged, this, [this] { periodChosen_ |= !showing_; });
    for (QRadioButton *radio : {rbUpload, rbDownload, rbUploadDownload})
        connect(radio, &QRadioButton::clicked, this, [this] { typeChosen_ = true; });

    cbEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    cbEnabled->setObjectName(QStringLiteral("cbEnabled"));
    cbEnabled->setChecked(true);
    layout->addWidget(cbEnabled);
    lbUnread = new QLabel(this);
    lbUnread->setObjectName(QStringLiteral("lbUnread"));
    lbUnread->setWordWrap(true);
    lbUnread->hide();
    layout->addWidget(lbUnread);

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
    // 311 by 433 is the client size without the unread notice; ShowUnread adds the notice's height
    // when it is shown.
    FixClientSize(this, 311, 433);
}

int32_t UserDialog::SelectedTrafficType() const
{
    // With no button checked, as after ShowUnread clears them for an unread type, the result is
    // Download.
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
    // Any other value leaves the buttons as they are.
    default:
        break;
    }
}

UserPeriod UserDialog::Period() const
{
    // The entry for a period not understood renews nothing.
    const int index = cbPeriod->currentIndex();
    // Indices past Month are the "(not understood)" entries ShowUnread appends, and they map to
    // None; the day is kept only for Month, otherwise FirstPeriodDay.
    const auto kind = index <= int(PeriodKind::Month) ? PeriodKind(index) : PeriodKind::None;
    return {kind, kind == PeriodKind::Month ? sePeriodDay->value() : FirstPeriodDay};
}

void UserDialog::ShowPeriod(const UserPeriod &period)
{
    showing_ = true;
    // showing_ keeps the spin box change below from marking the period as chosen.
    cbPeriod->setCurrentIndex(int(period.Kind));
    sePeriodDay->setValue(ClampPeriodDay(period.MonthDay));
    showing_ = false;
}

void UserDialog::ShowUnread(const std::vector<UnreadValue> &unread, const std::string &ip)
{
    showing_ = true;
    unread_ = unread;
    // A new unread set starts with nothing chosen.
    typeChosen_ = periodChosen_ = false;
    // Drops "(not understood)" entries left by an earlier call, keeping the four kinds.
    while (cbPeriod->count() > int(PeriodKind::Month) + 1)
        cbPeriod->removeItem(cbPeriod->count() - 1);
    QStringList named;
    // An IP that parses is not unread; one that does not is remembered so accept can let it
    // through unchanged.
    unreadIP_ = ParseAddressRange(ip).Range ? std::string() : ip;
    if (!unreadIP_.empty())
        named << QStringLiteral("IP '%1'").arg(ToQString(ip));
    for (const UnreadValue &value : unread_) {
        const QString text = ToQString(value.Text);
        // The raw text goes into the field, and it stays unread while the field still reads
        // exactly that.
        if (value.Tag == "MAX_TRAFFIC") {
            edMaxTraffic->setText(text);
            named << QStringLiteral("max traffic '%1'").arg(text);
        } else if (value.Tag == "TRAFICTYPE") {
            // No button stands for a type not understood.
            for (QRadioButton *radio : {rbUpload, rbDownload, rbUploadDownload}) {
                // Auto-exclusive buttons cannot be unchecked while exclusive, so exclusivity is
                // lifted around the uncheck.
                radio->setAutoExclusive(false);
                radio->setChecked(false);
                radio->setAutoExclusive(true);
            }
            named << QStringLiteral("traffic type '%1'").arg(text);
        } else if (value.Tag == "PERIOD") {
            // The unread period becomes an entry of its own and is selected; choosing any entry
            // afterwards marks the period as chosen.
            cbPeriod->addItem(text + QStringLiteral(" (not understood)"));
            cbPeriod->setCurrentIndex(cbPeriod->count() - 1);
            named << QStringLiteral("period '%1'").arg(text);
        } else if (value.Tag == "PERIODDAY") {
            // Period day and current traffic are only named; no field is set for them.
            named << QStringLiteral("period day '%1'").arg(text);
        } else if (value.Tag == "CURRTRAFF") {
            named << QStringLiteral("current traffic '%1'").arg(text);
        }
    }
    showing_ = false;
    lbUnread->setText(named.isEmpty() ? QString()
                                      : QStringLiteral("Not understood in the settings file, "
                                                       "kept as written until set here: ") +
                                            named.join(QStringLiteral(", ")) + u'.');
    lbUnread->setVisible(!named.isEmpty());
    // The height grows by the notice's wrapped height at the dialog width less 24, plus one layout
    // spacing.
    FixClientSize(
        this, 311,
        433 + (named.isEmpty() ? 0 : lbUnread->heightForWidth(311 - 24) + layout()->spacing()));
}

bool UserDialog::unreadLeft(const char *tag) const
{
    // A tag that was never shown is not left.
    const UnreadValue *value = FindUnread(unread_, tag);
    if (!value)
        return false;
    if (value->Tag == "MAX_TRAFFIC")
        return FromQString(edMaxTraffic->text()) == value->Text;
    if (value->Tag == "TRAFICTYPE")
        return !typeChosen_;
    // Every other tag, current traffic included, stays left until the period is chosen.
    return !periodChosen_;
}

std::vector<UnreadValue> UserDialog::StillUnread() const
{
    std::vector<UnreadValue> left;
    // Keeps the unread values not replaced, in their original order.
    for (const UnreadValue &value : unread_)
        if (unreadLeft(value.Tag.c_str()))
            left.push_back(value);
    return left;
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
    // An unread IP passes only if the untrimmed field text still equals it.
    const bool ipLeft = !unreadIP_.empty() && FromQString(edIP->text()) == unreadIP_;
    // Refused unless the text parses or is the kept unread IP; the dialog stays open.
    if (!address.Range && !ipLeft) {
        RefuseFieldText(edIP, ToQString(address.Refusal), QLatin1String(ProxyTitle));
        return;
    }
    // Kept as it is shown: one spelling for each address.
    if (address.Range)
        edIP->setText(ToQString(AddressRangeText(*address.Range)));
    // With the unread limit kept, the field is not parsed and maxTraffic_ is 0.
    if (unreadLeft("MAX_TRAFFIC")) {
        maxTraffic_ = 0;
        QDialog::accept();
        return;
    }
    // Reads the field with the limit last shown and the locale's decimal point; an empty Bytes
    // means the text was refused, with Message saying why.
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
