/*
 * Builds the About dialog shared by both programs and holds each program's ready-made about text.
 * The constructor places every widget at fixed pixel coordinates on a white panel and draws the
 * program picture with QPainter. It wires the Home Page and E-Mail buttons to openUrl, which
 * passes the URL to the opener set through SetUrlOpener when there is one, and to QDesktopServices
 * otherwise. That opener is a single static shared by all instances.
 */
#include "common/gui/AboutDialog.h"

#include "common/core/CommandLine.h"
#include "common/core/MakerInfo.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

namespace zelto {

const char *const ProxyAboutText =
    "Zelto Proxy Server lets the computers of a small network reach the web "
    "through one machine.\n\n"
    "Each user is admitted by the IP address of the client computer, and the "
    "traffic of every user is counted against its own limit. A web policy list "
    "refuses requests whose address contains a listed fragment, and every "
    "admitted request is kept in the user's URL history.\n\n"
    "Requests can be sent directly to the web server or through an outer proxy.";

const char *const MonitorAboutText =
    "Zelto IDS watches TCP ports of this computer for connection attempts.\n\n"
    "List the local addresses and ports to watch and start monitoring: every "
    "attempt is accepted and recorded with its date, time, remote address and "
    "remote port, without ever answering it.\n\n"
    "The port list and all logs are kept in project files.";

} // namespace zelto

namespace {

// A function-local static, built on first use, which stays empty until SetUrlOpener stores an
// opener.
AboutDialog::UrlOpener &urlOpener()
{
    static AboutDialog::UrlOpener opener;
    return opener;
}

// The program picture: a globe with a network of three linked nodes.
QPixmap programPicture()
{
    // 41 by 41, the size of Image1's label, so the picture fills it.
    QPixmap pixmap(41, 41);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 64, 128), 2));
    p.setBrush(QColor(70, 140, 220));
    p.drawEllipse(QRectF(3, 3, 35, 35));
    p.setPen(QPen(QColor(230, 240, 255), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(13, 3, 15, 35));
    // The equator runs through the centre: the globe spans y 3 to 38, so 3 + 35 / 2 = 20.5.
    p.drawLine(QPointF(4, 20.5), QPointF(37, 20.5));
    const QPointF nodes[] = {{11, 12}, {30, 14}, {20, 31}};
    p.setPen(QPen(QColor(255, 200, 40), 2));
    p.drawPolyline(nodes, 3);
    // The polyline draws two of the triangle's edges; this line closes it before the node dots are
    // painted over the corners.
    p.drawLine(nodes[2], nodes[0]);
    p.setBrush(QColor(255, 200, 40));
    for (const QPointF &n : nodes)
        p.drawEllipse(n, 3, 3);
    return pixmap;
}

} // namespace

AboutDialog::AboutDialog(const QString &title, const QString &aboutText, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle("About " + title);
    // The panel is 217 px high, which leaves the 40 px strip below it for the buttons at y 224.
    setFixedSize(400, 257);
    QFont dialogFont("MS Sans Serif");
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    // The white background with its frame drawn inside the panel's bounds.
    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(0, 0, 400, 217);
    // The ID selector keeps the border and white background on the panel alone, so the labels and
    // memo inside do not inherit them.
    Panel2->setStyleSheet("#Panel2 { background: white; border: 1px solid black; margin: 1px; }");

    Image1 = new QLabel(Panel2);
    Image1->setGeometry(8, 8, 41, 41);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(programPicture());

    Label1 = new QLabel(title, Panel2);
    QFont titleFont("Times New Roman");
    titleFont.setStyleHint(QFont::Serif);
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    Label1->setFont(titleFont);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(56, 10, 288, 30);
    QPalette titlePalette = Label1->palette();
    // The title takes the active Highlight colour from the dialog's own palette.
    titlePalette.setColor(QPalette::WindowText,
                          palette().color(QPalette::Active, QPalette::Highlight));
    Label1->setPalette(titlePalette);

    // The version the command line's --version prints, under the title.
    LabelVersion = new QLabel("Version " + zelto::ProgramVersion(), Panel2);
    LabelVersion->setObjectName("LabelVersion");
    LabelVersion->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelVersion->setGeometry(56, 40, 288, 18);
    // Selectable, so the version can be copied.
    LabelVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Memo2 = new QPlainTextEdit(Panel2);
    Memo2->setGeometry(8, 64, 385, 145);
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Set as plain text, so the "\n\n" in the about texts show as blank lines between paragraphs.
    Memo2->setPlainText(aboutText);
    QPalette memoPalette = Memo2->palette();
    memoPalette.setColor(QPalette::Text, Qt::black);
    Memo2->setPalette(memoPalette);

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    BitBtn1->setGeometry(312, 224, 79, 25);
    // As the default button, it is pressed by Enter anywhere in the dialog, which accepts it.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // Not auto-default, so Enter always means OK.
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DirHomeIcon), "Home Page", this);
    BitBtn2->setGeometry(8, 224, 89, 25);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn2, &QPushButton::clicked, this, &AboutDialog::HomePageBtnClick);

    BitBtn3 =
        new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), "E-Mail", this);
    BitBtn3->setGeometry(104, 224, 89, 25);
    BitBtn3->setAutoDefault(false);
    connect(BitBtn3, &QPushButton::clicked, this, &AboutDialog::EMailBtnClick);

    // Focus starts on OK, so Space also closes the box at once.
    BitBtn1->setFocus();
}

void AboutDialog::SetUrlOpener(UrlOpener opener)
{
    // Static, so one opener serves every AboutDialog until it is replaced; an empty function
    // brings back the desktop.
    urlOpener() = std::move(opener);
}

// The result is not looked at: nothing is reported when no browser or mail
// program is available.
void AboutDialog::openUrl(const QUrl &url)
{
    // An empty std::function tests false, which selects QDesktopServices.
    if (const auto &opener = urlOpener())
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

void AboutDialog::HomePageBtnClick()
{
    // The address is stored as UTF-8 bytes and becomes a QString before QUrl parses it.
    openUrl(QUrl(QString::fromUtf8(zelto::MakerHomePage)));
}

// QUrl folds the scheme to lower case, as the desktop's handlers expect.
void AboutDialog::EMailBtnClick()
{
    openUrl(QUrl("MailTo:" + QString::fromUtf8(zelto::MakerMail)));
}
