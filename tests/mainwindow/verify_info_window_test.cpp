// "Verify all link", the about box and the banner as a user meets them:
// items triggered by object name, the modal windows driven while they are
// up, links and pictures served by the test HTTP server on 127.0.0.1.
#include "builder/createTh_execute.h"
#include "catalog_tabs_fixture.h"
#include "core/appversion.h"
#include "core/ini.h"
#include "dialogs/forminfo.h"
#include "dialogs/formverificalink.h"
#include "fake_ping.h"
#include "http_server.h"
#include "core/connectivity.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/update_controller.h"
#include "mainwindow/pages/shape_image.h"
#include "wait_for.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

namespace {

// VerifyInfoTest adds a local HTTP server and a poll timer to TabsTest.
class VerifyInfoTest : public TabsTest {
protected:
    // VELKO.ini is written before the base SetUp builds the window, so the window reads the ping
    // host and repo setting from it. The server must already be up.
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        IniFile ini(Cfg("VELKO.ini"));
        ini.WriteString("Settings", "PingHost", "127.0.0.1");
        ini.WriteBool("Download", "repo", true);
        TabsTest::SetUp();
    }
    // Waits up to 120 s until updates are idle and no connectivity check runs. It returns an
    // AssertionResult, so callers can ASSERT on it.
    [[nodiscard]] testing::AssertionResult Settle()
    {
        return VELKO_WAITED_FOR(form->Updates().Idle() && !form->Settings().Connectivity().IsRunning(), 120000);
    }
    // Runs step on the modal window of that type every 20 ms while it is up
    // (the test's own loop stands still under the window's).
    template <class Dialog>
    void WhileUp(std::function<void(Dialog&)> step)
    {
        // Assigning a new timer destroys the previous one, so only the latest step keeps polling.
        poll = std::make_unique<QTimer>();
        // The step is copied into the slot. On each tick it looks for the first Dialog under the
        // form and does nothing while none is visible.
        QObject::connect(poll.get(), &QTimer::timeout, [this, step] {
            if (auto* d = form->findChild<Dialog*>(); d && d->isVisible())
                step(*d);
        });
        poll->start(20);
    }
    static QString Text(QWidget& w, const char* label) { return w.findChild<QLabel*>(label)->text(); }
    // The picture is written only when the environment variable names a folder; a failed save
    // fails the expectation.
    static void SavePicture(const QPixmap& picture, const char* name)
    {
        const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(folder + "/" + name));
        }
    }

    LocalHttpServer server;
    std::unique_ptr<QTimer> poll;
};

} // namespace

TEST_F(VerifyInfoTest, VerifyAllLinkReportsBrokenAndSizelessLinks)
{
    // a.iso is served with 5000 bytes, and the good, moved and no-length links all point to it.
    server.Put("a.iso", 5000);
    QList<TestEntry> av;
    // entry appends a TestEntry; an empty path leaves it without a link.
    auto entry = [&](const char* id, const char* name, const QString& path) {
        TestEntry e(id, name);
        if (!path.isEmpty())
            e.link = server.Url(path);
        av << e;
    };
    entry("av-1", "Good 1.0", "/files/a.iso");
    entry("av-2", "Gone Rescue", "/files/missing.iso");
    entry("av-3", "Moved", "/redirect/2/a.iso");
    entry("av-4", "No Length", "/nolength/a.iso");
    entry("av-5", "Parted Magic", "/files/Parted%20Magic%20x.iso");
    entry("av-6", "No link", "");
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", av));
    WriteCatalog("QEB_LNX.xml", CatalogXml("linux", {[&] {
                                               TestEntry e("lnx-1", "Linux One");
                                               e.link = server.Url("/files/a.iso");
                                               return e;
                                           }()}));
    tabs().LoadAntivirusTab();
    tabs().LoadLinuxTab();

    QStringList types;
    QPixmap picture;
    // Collects each LabelType once per run of equal values, so types records the sequence of
    // phases the dialog passed through.
    WhileUp<TFormVerificaLink>([&](TFormVerificaLink& d) {
        const QString type = Text(d, "LabelType");
        if (types.isEmpty() || types.last() != type)
            types << type;
        // On reaching Finish the dialog is grabbed once and closed; since the check has finished,
        // Exit asks nothing.
        if (type == "Finish" && picture.isNull()) {
            EXPECT_EQ(Text(d, "LabelNumber"), "Check status of link in verifica_link.txt");
            EXPECT_FALSE(d.LinkCheckRunning());
            picture = d.grab();
            d.findChild<QPushButton*>("BtnExit")->click(); // finished: no question
        }
    });
    form->Item("MenuDownVerifyLink")->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(picture.isNull());
    SavePicture(picture, "verify-links.png");
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    EXPECT_TRUE(types.contains("Check list of Antivirus (6 ISOs)")) << types.join("|").toStdString();

    // No contact address is configured here: the report opens with the first list.
    const QStringList report = QString::fromUtf8(ReadWholeFile(app.path() + "/verifica_link.txt")).split('\n');
    const QString broken = "av-2 Gone Rescue broken link --> " + server.Url("/files/missing.iso");
    // The report has each list header, one line for the broken link, a note for the link with no
    // size, and " " after each list; the last "" comes from the final newline. The moved, Parted
    // and linkless entries add no line.
    EXPECT_EQ(report,
              QStringList({"Check list of Antivirus (6 ISOs)", broken,
                           "No Length: The server return unknown file size --> " + server.Url("/nolength/a.iso") +
                               " <-- it isn't an error due to VELKO",
                           " ", "Check list of Utility (0 ISOs)", " ", "Check list of Linux (1 ISOs)", " ", ""}))
        << report.join("\n").toStdString();
    // The memo, the retry, the logs kept only for the broken link.
    EXPECT_TRUE(form->ReportText().contains(broken));
    EXPECT_TRUE(form->ReportText().contains("Finish"));
    // At least two requests for the missing file mean the broken link was tried again. No request
    // path contains "Parted", so that entry's link is never requested.
    int missing = 0;
    for (const QString& r : server.Requests()) {
        EXPECT_FALSE(r.contains("Parted")) << r.toStdString();
        missing += r.contains("/files/missing.iso") ? 1 : 0;
    }
    EXPECT_GE(missing, 2);
    // A log file is kept only for the broken entry. Its name is the entry name without spaces or
    // dots, so "Good 1.0" would give Good10.txt.
    EXPECT_TRUE(QFileInfo::exists(app.path() + "/tools/GoneRescue.txt"));
    EXPECT_FALSE(QFileInfo::exists(app.path() + "/tools/Good10.txt"));
}

// The report's opening sentence asks for a mail to the address the maker
// configured in the catalogs (a contact page gets the program's version
// after it); with none configured, as the catalogs ship, the sentence is
// left out. No bare "?utm_source=" reaches the file, the memo or what
// Help > "Contact us" opens.
TEST_F(VerifyInfoTest, VerifyAllLinkNamesTheContactAddressOnlyWhenOneIsKnown)
{
    server.Put("a.iso", 5000);
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", {[&] {
                                               TestEntry e("av-1", "Good 1.0");
                                               e.link = server.Url("/files/a.iso");
                                               return e;
                                           }()}));
    tabs().LoadAntivirusTab();
    // Each round's dialog is closed as soon as it reaches Finish, so Settle can return.
    WhileUp<TFormVerificaLink>([&](TFormVerificaLink& d) {
        if (Text(d, "LabelType") == "Finish")
            d.findChild<QPushButton*>("BtnExit")->click();
    });
    const QString contactPage = server.Url("/files/contact.html");
    // The expected tracked address is the contact page followed by utm_source with the program
    // version.
    const QString tracked = contactPage + "?utm_source=app_" + VersionText("{mjr}.{mnr}.{rev}");
    const QString sentence = "If you find broken links please send us your report by email to ";
    const struct {
        const char* what;
        QString contact, mail;
        QString named;  // the address the sentence names; empty: no sentence
        QString opened; // what "Contact us" opens; empty: nothing
    } cases[] = {
        {"nothing configured", "", "", "", ""},
        {"a blank contact address", " ", "", "", ""},
        {"a contact page", contactPage, "", tracked, tracked},
        {"a mail address before the page", contactPage, "team@example.org", "team@example.org", tracked},
    };
    // Builds one endpoint element: the enciphered name as the id and the value as stato.
    auto endpoint = [](const char* name, const QString& value) {
        return "<software id=\"" + EncipherString(QString::fromLatin1(name), TestDataKey).toUtf8() + "\" stato=\"" +
               value.toUtf8() + "\"/>\n";
    };
    // Each case rewrites QEB.xml and reloads the endpoints before running the check again, so only
    // that case's addresses apply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCatalog("QEB.xml", "<endpoints data=\"2024-01-01-00:00\">\n" + endpoint("link_contact", c.contact) +
                                    endpoint("link_mail", c.mail) + "</endpoints>\n");
        ASSERT_TRUE(LoadEndpointEntries(form->Program()));
        form->Item("MenuDownVerifyLink")->trigger();
        ASSERT_TRUE(Settle());

        // The base report for one good antivirus link and two empty lists; a case that names an
        // address puts its sentence and a " " line in front.
        QStringList expected{"Check list of Antivirus (1 ISOs)",
                             " ",
                             "Check list of Utility (0 ISOs)",
                             " ",
                             "Check list of Linux (0 ISOs)",
                             " ",
                             ""};
        if (!c.named.isEmpty())
            expected = QStringList{sentence + c.named, " "} + expected;
        const QString report = QString::fromUtf8(ReadWholeFile(app.path() + "/verifica_link.txt"));
        EXPECT_EQ(report.split('\n'), expected) << report.toStdString();
        const QString memo = form->ReportText(); // the check starts it anew
        EXPECT_TRUE(memo.contains("Check list of Antivirus (1 ISOs)")) << memo.toStdString();
        // The trimmed sentence is used so the match does not depend on the trailing space.
        EXPECT_EQ(memo.contains(sentence.trimmed()), !c.named.isEmpty()) << memo.toStdString();
        if (!c.named.isEmpty()) {
            EXPECT_TRUE(memo.contains(sentence + c.named)) << memo.toStdString();
        }

        prompts->Clear();
        // QueueOpen(true) lets the next openUrl call succeed.
        prompts->QueueOpen(true);
        form->Item("MenuHelpMail")->trigger();
        QStringList opened;
        for (const ScriptedPrompts::Call& call : prompts->CallsOf("openUrl"))
            opened << call.text;
        EXPECT_EQ(opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
        // The pattern catches "?utm_source" at the start of the text or after whitespace or '>',
        // which is a query with no address in front of it.
        for (const QString& text : QStringList{report, memo} + opened)
            EXPECT_FALSE(text.contains(QRegularExpression("(^|[\\s>])\\?utm_source"))) << text.toStdString();
    }
}

TEST_F(VerifyInfoTest, ExitAsksWhileTheCheckRunsAndStopsIt)
{
    QList<TestEntry> many;
    // Forty links that all fail keep the check running long enough to click Exit in the middle.
    for (int i = 1; i <= 40; ++i) {
        TestEntry e(qPrintable(QString("av-%1").arg(i)), qPrintable(QString("Entry %1").arg(i)));
        e.link = server.Url(QString("/files/missing-%1.iso").arg(i));
        many << e;
    }
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", many));
    tabs().LoadAntivirusTab();
    int clicks = 0;
    WhileUp<TFormVerificaLink>([&](TFormVerificaLink& d) {
        // "n / 40 : name" while it runs; a loaded machine may show a later n first.
        const QString item = Text(d, "LabelNumber");
        // n is read from "n / 40 : name"; any other label text gives 0, and no click happens then.
        const int n = item.contains(" / 40 : ") ? item.section(" / ", 0, 0).toInt() : 0;
        // The first click is answered No, so the dialog must stay up and the check go on.
        if (clicks == 0 && n >= 1 && n < 40) {
            prompts->QueueConfirm(false); // No: the check goes on
            d.findChild<QPushButton*>("BtnExit")->click();
            ++clicks;
            EXPECT_TRUE(d.isVisible());
        } else if (clicks == 1 && n >= 3 && n < 40) {
            prompts->QueueConfirm(true);
            d.findChild<QPushButton*>("BtnExit")->click();
            ++clicks;
        }
    });
    form->Item("MenuDownVerifyLink")->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(clicks, 2);
    const QList<ScriptedPrompts::Call> asked = prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, "Stop verify link");
    EXPECT_EQ(asked[0].text, "Do you want stop to verify the links?");
    EXPECT_EQ(form->findChild<TFormVerificaLink*>(), nullptr);
    // Stopped early: most links were never asked for.
    EXPECT_LT(server.Requests().size(), 40);
    const QByteArray report = ReadWholeFile(app.path() + "/verifica_link.txt");
    // The report is still written and reaches the later lists.
    EXPECT_TRUE(report.contains("Check list of Utility (0 ISOs)")) << report.constData();
}

TEST_F(VerifyInfoTest, VerifyAllLinkOfflineSaysSo)
{
    // For this scope the connectivity check reports no connection, so only the message comes and
    // no dialog opens.
    FakeOfflinePing offline;
    form->Item("MenuDownVerifyLink")->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(prompts->Messages(), QStringList({"Connection absent or limited!"}));
    EXPECT_EQ(form->findChild<TFormVerificaLink*>(), nullptr);
}

TEST_F(VerifyInfoTest, TheAboutBoxShowsVersionDatesTextsAndOpensItsLinks)
{
    // A textsize of 12 should give 11 pt on the version labels and 13 pt italic on Label_VELKO.
    IniFile(Cfg("VELKO.ini")).WriteInteger("Settings", "textsize", 12);
    WriteWholeFile(Cfg("Credits/credits.txt"), "Ann\nBob\nCid\n");
    WriteWholeFile(Cfg("license.txt"), "Licence line\n");
    // The presence of this file is what StaticVersionVELKO reports.
    WriteWholeFile(app.path() + "/VELKO_1", "payload");
    WriteCatalog("QEB.xml", "<endpoints data=\"2024-02-03-04:05\">\n</endpoints>\n");
    CatalogDates& d = form->Program().catalogDates;
    d.AVR = "2016-05-12 10.30";
    d.UTI = "2017-01-02 03.04";
    d.LNX = "2018-11-30 23.59";
    d.WIN = "";
    d.DER = "2016-13-45 99.99"; // does not read: the label keeps its caption
    CatalogEndpoints& e = form->Program().endpoints;
    e.homePageUrl = "https://velko.example";
    e.facebookUrl = "https://facebook.example/velko";
    e.mailUrl = "info@velko.example";
    QPixmap picture;
    QStringList labels;
    WhileUp<TFormInfo>([&](TFormInfo& box) {
        // The timer keeps firing until the box closes, so all the checks run on the first tick
        // only.
        if (!picture.isNull())
            return;
        for (const char* name : {"StaticVersion", "StaticVersionQEB", "StaticVersionQEBAVR", "StaticVersionQEBUTI",
                                 "StaticVersionQEBLNX", "StaticVersionQEBWIN", "StaticVersionQEBDER"})
            labels << Text(box, name);
        EXPECT_TRUE(Text(box, "StaticVersionVELKO").startsWith("VELKO_1 version:  "));
        EXPECT_EQ(box.findChild<QPlainTextEdit*>("MemoCr")->toPlainText(), "Ann\nBob\nCid");
        EXPECT_EQ(box.findChild<QPlainTextEdit*>("MemoDisc")->toPlainText(), "Licence line");
        EXPECT_EQ(box.findChild<QLabel*>("StaticVersion")->font().pointSize(), 11);
        EXPECT_EQ(box.findChild<QLabel*>("Label_VELKO")->font().pointSize(), 13);
        EXPECT_TRUE(box.findChild<QLabel*>("Label_VELKO")->font().italic());
        EXPECT_EQ(box.findChild<QPushButton*>("EsciBtn")->text(), "Exit");
        EXPECT_EQ(box.findChild<QTabWidget*>()->currentWidget()->objectName(), "TabInfo");
        EXPECT_FALSE(box.findChild<QToolButton*>("linktw")->isEnabled());
        // Each of the three link buttons is clicked once; the addresses they open are checked
        // after the box closes.
        box.findChild<QToolButton*>("ImageLink")->click();
        box.findChild<QToolButton*>("ImageMail")->click();
        box.findChild<QToolButton*>("linkbf")->click();
        picture = box.grab();
        box.findChild<QPushButton*>("EsciBtn")->click();
    });
    form->Item("MenuHelpInfo")->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(picture.isNull());
    SavePicture(picture, "about-box.png");
    EXPECT_EQ(labels,
              QStringList({"VELKO Tallimor " + GetVersionString(), "QEB version:  03/02/2024 04:05",
                           "QEB antivirus version:  12/05/2016 10:30", "QEB utility version:  02/01/2017 03:04",
                           "QEB linux version:  30/11/2018 23:59", "QEB windows version: ", "QEB derivate version: "}));
    QStringList opened;
    for (const ScriptedPrompts::Call& c : prompts->CallsOf("openUrl"))
        opened << c.text;
    // The home page gets index.php and the version tag, the mail address becomes a mailto: link,
    // and the third link is opened as stored.
    EXPECT_EQ(opened, QStringList({"https://velko.example/index.php?utm_source=app_" + GetVersionString(),
                                   "mailto:info@velko.example", "https://facebook.example/velko"}));
}

TEST(AboutBox, FontSizeRuleAndDateCaptions)
{
    QTemporaryDir app;
    QDir(app.path()).mkpath("CFG");
    // With no VELKO.ini the size is 9.
    EXPECT_EQ(TFormInfo::InfoFontSize(app.path()), 9);
    // 12 gives 11, while a non-number and 9 both give 8.
    for (const auto& [value, size] : {std::pair{"12", 11}, std::pair{"abc", 8}, std::pair{"9", 8}}) {
        IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "textsize", value);
        EXPECT_EQ(TFormInfo::InfoFontSize(app.path()), size) << value;
    }
    // A date "yyyy-mm-dd hh.mm" becomes "dd/mm/yyyy hh:mm" after the caption and one space. An
    // empty text or a date without a time leaves the caption unchanged.
    EXPECT_EQ(TFormInfo::DatedCaption("QEB antivirus version: ", "2016-05-12 10.30"),
              "QEB antivirus version:  12/05/2016 10:30");
    EXPECT_EQ(TFormInfo::DatedCaption("QEB windows version: ", ""), "QEB windows version: ");
    EXPECT_EQ(TFormInfo::DatedCaption("QEB windows version: ", "2016-05-12"), "QEB windows version: ");
}

TEST_F(VerifyInfoTest, TheGuidesOpenWithTheVersionAndSayWhenNoneIsConfigured)
{
    form->Program().endpoints.howToUrl = "https://velko.example/howto";
    // Only HowTo has an address. FAQ opens nothing and says so on status panel 1.
    form->Item("MenuHelpHowTo")->trigger();
    form->Item("MenuHelpFAQ")->trigger();
    ASSERT_EQ(prompts->CallsOf("openUrl").size(), 1);
    EXPECT_EQ(prompts->CallsOf("openUrl")[0].text, "https://velko.example/howto?utm_source=app_" + GetVersionString());
    EXPECT_EQ(form->StatusPanelText(1), "No address is configured for this item");
}

TEST_F(VerifyInfoTest, TheBannerShowsItsPageAndOnlyItsOwnPictures)
{
    // The same 24 × 12 PNG is served inside the banner folder and once outside it.
    QImage logo(24, 12, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    server.PutData("banner/logo.png", png);
    server.PutData("secret.png", png);
    // The page refers to its own logo, to a file one folder up, to another host and to a file:
    // URL; only the first may be loaded.
    server.PutData("banner/index.html", "<html><body><p>Spring release</p><img src=\"logo.png\">"
                                        "<img src=\"../secret.png\"><img src=\"http://127.0.0.2:9/x.png\">"
                                        "<img src=\"file:///etc/hostname\"></body></html>");
    form->Program().endpoints.bannerUrl = server.Url("/files/banner/index.html");
    form->FormActivate();
    ASSERT_TRUE(Settle());
    auto* view = form->findChild<QTextBrowser*>("HTMLPro");
    EXPECT_TRUE(view->toPlainText().contains("Spring release"));
    // The logo resource was loaded with its true size, 24 × 12.
    const QVariant image = view->document()->resource(QTextDocument::ImageResource, QUrl("logo.png"));
    EXPECT_EQ(image.value<QImage>().size(), QSize(24, 12));
    QStringList paths;
    for (const QString& r : server.Requests())
        paths << r.section(' ', 1, 1);
    // Exactly two requests were made, the page and its logo, so secret.png was never fetched.
    EXPECT_EQ(paths, QStringList({"/files/banner/index.html", "/files/banner/logo.png"}));
}

// File > Refresh and the Refresh image fetch the banner again once the
// connectivity check answers; offline they leave it as it was.
TEST_F(VerifyInfoTest, RefreshReloadsTheBannerWhenOnline)
{
    form->Program().endpoints.bannerUrl = server.Url("/files/banner/index.html");
    auto* view = form->findChild<QTextBrowser*>("HTMLPro");
    // Counts the requests for the banner page, which shows how many times it was fetched.
    auto pageRequests = [&] { return server.Requests().filter("/files/banner/index.html").size(); };
    const std::function<void()> refreshes[] = {
        [&] { form->Item("MenuFileRefresh")->trigger(); },
        [&] { emit form->findChild<TImage*>("refreshList")->clicked(); },
    };
    int edition = 0;
    for (const auto& refresh : refreshes) {
        // Each round serves a new edition, so seeing its text proves this refresh fetched the page
        // again.
        const QByteArray text = "Edition " + QByteArray::number(++edition);
        server.PutData("banner/index.html", "<html><body><p>" + text + "</p></body></html>");
        refresh();
        VELKO_WAIT_FOR(view->toPlainText().contains(text), 60000);
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(pageRequests(), 2);
    {
        // Offline, the trigger does start the connectivity check, but the page is not fetched: the
        // text stays at Edition 2 and the request count at 2.
        FakeOfflinePing offline;
        server.PutData("banner/index.html", "<html><body><p>Edition 3</p></body></html>");
        form->Item("MenuFileRefresh")->trigger();
        ASSERT_TRUE(form->Settings().Connectivity().IsRunning());
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(view->toPlainText(), "Edition 2");
    EXPECT_EQ(pageRequests(), 2);
    EXPECT_EQ(form->StatusPanelText(0), " Ready");
}

namespace {
// Clicks the banner's link to href where the view shows it, as a user does.
void ClickLink(QTextBrowser* view, const QString& href)
{
    // Walks every text fragment to find the one anchored to href, puts a cursor one character into
    // it and clicks at the middle of that cursor's rectangle.
    QTextDocument* doc = view->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || f.charFormat().anchorHref() != href)
                continue;
            QTextCursor c(doc);
            c.setPosition(f.position() + 1);
            const QPoint at = view->cursorRect(c).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            return;
        }
    // Reached only when no fragment carries that href.
    ADD_FAILURE() << "no link to " << href.toStdString();
}
} // namespace

// The banner's links open in the browser only when they lead to the
// banner's own host over http(s); other hosts and schemes are not opened.
TEST_F(VerifyInfoTest, BannerLinksOpenOnlyTheBannersOwnHost)
{
    const QString own = server.Url("/files/banner/news.html");
    // Four links: one to the banner's own host and three to other hosts or schemes.
    server.PutData("banner/index.html", ("<html><body><p><a href=\"" + own +
                                         "\">News</a></p>"
                                         "<p><a href=\"http://127.0.0.2:9/elsewhere\">Elsewhere</a></p>"
                                         "<p><a href=\"file:///etc/hostname\">A file</a></p>"
                                         "<p><a href=\"javascript:alert(1)\">Script</a></p></body></html>")
                                            .toUtf8());
    form->Program().endpoints.bannerUrl = server.Url("/files/banner/index.html");
    form->FormActivate();
    ASSERT_TRUE(Settle());
    auto* view = form->findChild<QTextBrowser*>("HTMLPro");
    // The window is shown and exposed so that the clicks land on laid-out text.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    VELKO_WAIT_FOR(view->toPlainText().contains("News"), 30000);
    ASSERT_TRUE(view->isVisible());
    prompts->Clear();
    prompts->QueueOpen(true);
    ClickLink(view, own);
    // Each of the other links is clicked as well, yet only the own-host link reaches openUrl.
    for (const char* other : {"http://127.0.0.2:9/elsewhere", "file:///etc/hostname", "javascript:alert(1)"})
        ClickLink(view, QString::fromLatin1(other));
    const QList<ScriptedPrompts::Call> opened = prompts->CallsOf("openUrl");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].text, own);
}

// Help > "Contact us": the contact page when one is configured, else the
// mail address (as a mailto: link), else the status panel says there is none.
TEST_F(VerifyInfoTest, ContactUsOpensThePageOrTheMailAddress)
{
    struct Case {
        const char* what;
        QString contact, mail, opened;
    };
    const QString page = server.Url("/files/contact.html");
    // The contact page wins over the mail address; a bare address gets mailto: in front, and one
    // that already has it is opened unchanged.
    for (const Case& c : {Case{"a contact page", page, "team@example.org", page},
                          Case{"a mail address", {}, "team@example.org", "mailto:team@example.org"},
                          Case{"a mailto: link", {}, "mailto:team@example.org", "mailto:team@example.org"},
                          Case{"nothing configured", {}, {}, {}}}) {
        SCOPED_TRACE(c.what);
        form->Program().endpoints.contactUrl = c.contact;
        form->Program().endpoints.mailUrl = c.mail;
        prompts->Clear();
        // Panel 1 is cleared first, so the "none configured" check sees only this trigger's text.
        form->SetStatusPanelText({}, 1);
        prompts->QueueOpen(true);
        form->Item("MenuHelpMail")->trigger();
        const QList<ScriptedPrompts::Call> opened = prompts->CallsOf("openUrl");
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(form->StatusPanelText(1), "No address is configured for this item");
        } else {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened[0].text, c.opened);
        }
    }
}
