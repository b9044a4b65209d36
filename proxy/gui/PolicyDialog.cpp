/*
 * Builds a small form for one web policy entry: the text to match, what a matching request gets,
 * and whether the match is limited to a host and its subdomains. Each control gets a tooltip, then
 * AddOkCancel receives the dialog and its layout, and FixClientSize is called with 291 by 162.
 */
#include "proxy/gui/PolicyDialog.h"

#include "proxy/gui/DialogFrame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace zelto::proxy {

PolicyDialog::PolicyDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PolicyDialog"));
    setWindowTitle(QStringLiteral("WEB Policy"));
    auto *layout = new QVBoxLayout(this);
    auto *fields = new QFormLayout;
    edURL = new QLineEdit(this);
    edURL->setObjectName(QStringLiteral("edURL"));
    cbAction = new QComboBox(this);
    cbAction->setObjectName(QStringLiteral("cbAction"));
    // Index 0 drops the request and index 1 gives the 404 page; the order matches the Action
    // tooltip.
    cbAction->addItems({QStringLiteral("Drop request"), QStringLiteral("404 error")});
    cbAction->setCurrentIndex(0);
    cbHostOnly = new QCheckBox(QStringLiteral("Host only (and its subdomains)"), this);
    cbHostOnly->setObjectName(QStringLiteral("cbHostOnly"));
    fields->addRow(QStringLiteral("URL"), edURL);
    fields->addRow(QStringLiteral("Action"), cbAction);
    // An empty label puts the checkbox in the field column, in line with the controls above.
    fields->addRow(QString(), cbHostOnly);
    layout->addLayout(fields);
    // What each field does, in one line.
    edURL->setToolTip(QStringLiteral(
        "Text looked for in the request's URL; an entry starting with http:// or https:// names "
        "that host, port and path, tunnels (CONNECT) to that host and port included; or the host "
        "name when Host only is ticked"));
    cbAction->setToolTip(
        QStringLiteral("What a matching request gets: closed without an answer, or the 404 page"));
    cbHostOnly->setToolTip(
        QStringLiteral("Match the named host and its subdomains, never text elsewhere in the URL"));

    AddOkCancel(this, layout);
    FixClientSize(this, 291, 162);
}

} // namespace zelto::proxy
