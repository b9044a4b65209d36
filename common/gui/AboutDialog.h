#pragma once
// The About box of both programs: title, version, picture, a read-only text
// about the program, and buttons that open the maker's home page and a mail to the maker.
//
// Create one instance at start-up with the main window as parent (so it is
// centred on it) and show it with exec() from the About command; the result
// does not matter.
//
//   auto *about = new AboutDialog(zelto::ProxyTitle, zelto::ProxyAboutText, this);
//   about->exec();

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QUrl;

namespace zelto {

// Ready-made texts for the memo of each program.
extern const char *const ProxyAboutText;
extern const char *const MonitorAboutText;

} // namespace zelto

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // `title` is the program's title: the caption becomes "About " + title and
    // the title label shows it. `aboutText` fills the memo (UTF-8).
    AboutDialog(const QString &title, const QString &aboutText, QWidget *parent = nullptr);

    // Opens the maker's home page; the box stays open.
    void HomePageBtnClick();
    // Opens "MailTo:" + the maker's mail address in the mail program; the box
    // stays open.
    void EMailBtnClick();

    // Test seam: when set, URLs go to this function instead of the desktop.
    using UrlOpener = std::function<void(const QUrl &)>;
    static void SetUrlOpener(UrlOpener opener);

    QFrame *Panel2 = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *LabelVersion = nullptr; // "Version " and the program's version
    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // Home Page
    QPushButton *BitBtn3 = nullptr; // E-Mail

private:
    static void openUrl(const QUrl &url);
};
