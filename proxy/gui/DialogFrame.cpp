/*
 * Builds the pieces the proxy's small dialogs share out of plain Qt widgets: a heading band with a
 * picture, bold text and a sunken line; a bottom row with OK and Cancel wired to accept and
 * reject; and a fixed window size. Every widget gets a parent when it is made, so Qt's object tree
 * owns it and the layouts only place it.
 */
#include "proxy/gui/DialogFrame.h"

#include <QBoxLayout>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace zelto::proxy {

QWidget *MakeHeading(const QIcon &picture, const QString &heading, QWidget *parent)
{
    auto *band = new QWidget(parent);
    auto *layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *row = new QHBoxLayout;
    auto *image = new QLabel(band);
    image->setPixmap(picture.pixmap(32, 32));
    // The fixed size keeps the heading row the same height when the icon has no pixmap.
    image->setFixedSize(32, 32);
    auto *label = new QLabel(heading, band);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    row->addWidget(image);
    // Stretch factor 1 gives the heading all the width the picture leaves.
    row->addWidget(label, 1);
    layout->addLayout(row);
    layout->addWidget(MakeLine(band));
    return band;
}

QFrame *MakeLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void AddOkCancel(QDialog *dialog, QBoxLayout *layout)
{
    // The stretch pushes the line and buttons to the bottom, whatever the dialog's height.
    layout->addStretch(1);
    layout->addWidget(MakeLine(dialog));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}

void FixClientSize(QDialog *dialog, int width, int height)
{
    // A modal dialog with a parent opens centred on it.
    dialog->setFixedSize(width, height);
    // The fixed size leaves no room to resize, and the help button is hidden.
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

} // namespace zelto::proxy
