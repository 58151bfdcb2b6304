// The "?" menu's update items as a user meets them: the items triggered by
// object name, the package chosen and questions answered through scripted
// prompts, the update service, version file and release notes served by the
// test HTTP server on 127.0.0.1, packages signed with a key made here.
#include "builder/createTh_execute.h"
#include "catalog_tabs_fixture.h"
#include "core/appversion.h"
#include "core/ini.h"
#include "fake_ping.h"
#include "http_server.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "scoped_env.h"
#include "small_tmpfs.h"
#include "core/connectivity.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/update_controller.h"
#include "update_signing.h"
#include "wait_for.h"

#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>
#include <optional>

namespace {

class UpdatesWindowTest : public TabsTest {
protected:
    // Writes the configuration files before TabsTest::SetUp runs, so the setup done there already
    // finds them.
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
        // server or a key.
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(key.ok());
        // UpdateRequestKey is the key the forced test deciphers the posted request with,
        // UpdateToken is the token=TOKEN42 it finds at the request's start, and UpdatePublicKey is
        // the hex of this test's key; tests that need a missing key rewrite this file without it.
        WriteWholeFile(Cfg("keys.ini"), "[Keys]\nNamesKey=Tallimor\nUpdateRequestKey=VelkoUpd\nUpdateToken=TOKEN42\n"
                                        "UpdatePublicKey=" +
                                            key.PublicKeyHex().toLatin1() + "\n");
        // Every test that expects nothing applied checks that this file still reads "old
        // antivirus".
        WriteWholeFile(Cfg("QEB_AVR.xml"), "old antivirus");
        WriteWholeFile(Cfg("license.txt"), "old licence");
        // The ping goes to the local host, where the test HTTP server also runs.
        IniFile(Cfg("VELKO.ini")).WriteString("Settings", "PingHost", "127.0.0.1");
        TabsTest::SetUp();
    }
    UpdateController& updates() { return form->Updates(); }
    void Trigger(const char* item) { form->Item(item)->trigger(); }
    // Waits up to 60000 ms until the update controller is idle and the connectivity check has
    // stopped; returning an AssertionResult lets callers use ASSERT_TRUE and see the failure
    // reported.
    [[nodiscard]] testing::AssertionResult Settle()
    {
        return VELKO_WAITED_FOR(updates().Idle() && !form->Settings().Connectivity().IsRunning(), 60000);
    }
    QString Report() const { return form->ReportText(); }
    // A signed package below the server's root; its path.
    QString Package(const QList<ZipMember>& members, const QString& name = "regole_2026.zip")
    {
        // Placed under the server's root, so the same file can be chosen through the file prompt
        // or zipped into a served reply.
        const QString path = server.Root() + "/" + name;
        // EXPECT rather than ASSERT, because the helper returns a value: a failure is recorded and
        // the path is still returned.
        EXPECT_TRUE(MakeZip(path, members));
        // Reply reads the signature from path + ".sig".
        EXPECT_TRUE(key.SignFile(path));
        return path;
    }
    // The service's reply: the package and its signature in one zip.
    void Reply(const QString& package, const QString& name = "reply.zip")
    {
        // The reply holds exactly two members, the package under its own file name and its
        // signature with ".sig" added; a reply holding anything else is refused (see the "no
        // package" and hostile cases).
        EXPECT_TRUE(MakeZip(server.Root() + "/" + name,
                            {{QFileInfo(package).fileName(), ReadWholeFile(package)},
                             {QFileInfo(package).fileName() + ".sig", ReadWholeFile(package + ".sig")}}));
    }
    // Keeps only the server's recorded requests whose "command" is POST; each record also carries
    // the request's "body".
    QList<QJsonObject> Posts() const
    {
        QList<QJsonObject> posts;
        for (const QJsonObject& r : server.FullRequests())
            if (r["command"].toString() == "POST")
                posts << r;
        return posts;
    }

    LocalHttpServer server;
    TestSigningKey key;
};

} // namespace

// No update URL is set in this test, so both the normal and the forced item stop before any
// network exchange.
TEST_F(UpdatesWindowTest, WithoutAServiceEachItemSaysSo)
{
    for (const char* item : {"MenuHelpUpdate", "ForceUpdate"}) {
        // Clearing the report first makes the contains checks refer only to the item just
        // triggered.
        form->btnClearReportClick();
        Trigger(item);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(form->StatusPanelText(1), "No update service is configured") << item;
        EXPECT_TRUE(Report().contains("No update service is configured")) << item;
        EXPECT_FALSE(Report().contains("VELKO updated!")) << item;
    }
    // The marker waits for the next exchange.
    EXPECT_TRUE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    // No request reached the server from either item.
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdatesWindowTest, ImportUpdateFileAppliesASignedPackageAfterABackup)
{
    // The package mixes a top-level file that is installed, a keys.ini that is refused ("Not
    // installed: keys.ini"), and a regole_2026 folder whose a.ini shows a message (@crlf becomes a
    // line break: "Welcome\nto 2026") and sets status panel 2, whose b.inc goes to the report, and
    // whose license.txt replaces the licence.
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"keys.ini", "[Keys]\n"},
        {"regole_2026/a.ini", "[MessageDlg]\nInfo=Welcome@crlfto 2026\n[StatusBarPanels]\n2=panel two\n"},
        {"regole_2026/b.inc", "report from the package\n"},
        {"regole_2026/license.txt", "new licence"},
    });
    // Answers the file prompt that the import item opens.
    prompts->QueueFile(package);
    Trigger("MenuHelpImportUpdate");
    ASSERT_TRUE(Settle());
    const QList<ScriptedPrompts::Call> chosen = prompts->CallsOf("chooseFile");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].title, "Load update file");
    // The backup QEB_old.bak exists before the new files are checked.
    EXPECT_TRUE(QFileInfo::exists(Cfg("QEB_old.bak")));
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "new antivirus");
    EXPECT_EQ(ReadWholeFile(Cfg("license.txt")), "new licence");
    // keys.ini kept its public key: the package's "[Keys]" alone did not replace it.
    EXPECT_TRUE(ReadWholeFile(Cfg("keys.ini")).contains("UpdatePublicKey"));
    EXPECT_TRUE(prompts->Messages().contains("Welcome\nto 2026"));
    EXPECT_EQ(form->StatusPanelText(2), "panel two");
    EXPECT_TRUE(Report().contains("report from the package"));
    EXPECT_TRUE(Report().contains("Not installed: keys.ini"));
    EXPECT_TRUE(Report().contains(" ...VELKO updated!"));
    EXPECT_EQ(form->StatusPanelText(1), "VELKO updated!");
    // The chosen file stays where the user keeps it.
    EXPECT_TRUE(QFileInfo::exists(package));
}

TEST_F(UpdatesWindowTest, APackageThatCannotApplySaysWhyAndChangesNothing)
{
    const QString good = Package({{"QEB_AVR.xml", "new antivirus"}});
    // A package with no .sig beside it at all.
    const QString unsignedPackage = server.Root() + "/regole_u.zip";
    ASSERT_TRUE(MakeZip(unsignedPackage, {{"QEB_AVR.xml", "new antivirus"}}));
    const QString other = Package({{"QEB_AVR.xml", "new"}}, "regole_o.zip");
    TestSigningKey stranger;
    // Overwrites the good signature Package wrote with one from a key the window does not know.
    WriteWholeFile(other + ".sig", stranger.Sign(ReadWholeFile(other)));
    // Signed correctly, so only the member name that climbs out of the target folder causes the
    // refusal.
    const QString hostile = Package({{"../../escape.xml", "x"}}, "regole_h.zip");
    struct Case {
        QString package;
        QString said;
    } cases[] = {
        {unsignedPackage, "The update package has no valid signature: nothing was applied"},
        {other, "The update package has no valid signature: nothing was applied"},
        {hostile, "The update package holds an unsafe member (../../escape.xml): nothing was applied"},
    };
    // Each case must leave panel 1 with its reason and QEB_AVR.xml unchanged.
    for (const Case& c : cases) {
        form->btnClearReportClick();
        prompts->QueueFile(c.package);
        Trigger("MenuHelpImportUpdate");
        ASSERT_TRUE(Settle());
        EXPECT_EQ(form->StatusPanelText(1), c.said) << c.package.toStdString();
        EXPECT_FALSE(Report().contains("VELKO updated!")) << c.package.toStdString();
        EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
    }
    // No key configured: even a good package does not apply.
    WriteWholeFile(Cfg("keys.ini"), "[Keys]\nNamesKey=Tallimor\n");
    // The earlier signed package, so only the missing key can stop it.
    prompts->QueueFile(good);
    Trigger("MenuHelpImportUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "No key to check update packages is configured: nothing was applied");
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
}

TEST_F(UpdatesWindowTest, NoToThePackagesQuestionInstallsNothingAfterIt)
{
    // a.ini asks "Go on?" through ConfirmationSiNo before its ReportEdit line; the b.inc and
    // licence come after that question.
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"regole_2026/a.ini", "[MessageDlg]\nConfirmationSiNo=Go on?\n[ReportEdit]\nReportEdit=not shown\n"},
        {"regole_2026/b.inc", "not shown either\n"},
        {"regole_2026/license.txt", "new licence"},
    });
    prompts->QueueFile(package);
    // The user answers No to the package's question.
    prompts->QueueConfirm(false);
    Trigger("MenuHelpImportUpdate");
    ASSERT_TRUE(Settle());
    ASSERT_EQ(prompts->CallsOf("confirm").size(), 1);
    EXPECT_EQ(prompts->CallsOf("confirm")[0].text, "Go on?");
    // What came before the question is in; nothing after it.
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "new antivirus");
    EXPECT_EQ(ReadWholeFile(Cfg("license.txt")), "old licence");
    EXPECT_FALSE(Report().contains("not shown"));
}

TEST_F(UpdatesWindowTest, ForcedExchangePostsTheEncipheredRequestAndAppliesTheSignedReply)
{
    // The served reply wraps a signed package whose antivirus file reads "served antivirus".
    Reply(Package({{"QEB_AVR.xml", "served antivirus"}}));
    form->Program().endpoints.updateUrl = server.Url("/files/reply.zip");
    // A leftover regole.zip in the program folder must be gone after the exchange.
    WriteWholeFile(form->Program().appDir + "/regole.zip", "a stale reply");
    Trigger("ForceUpdate");
    ASSERT_TRUE(Settle());
    const QList<QJsonObject> posts = Posts();
    ASSERT_EQ(posts.size(), 1);
    const QString body = posts[0]["body"].toString();
    ASSERT_TRUE(body.startsWith("velko="));
    // mid(6) skips the six characters of "velko="; the rest is deciphered with the
    // UpdateRequestKey from keys.ini.
    const QString request = DecipherString(body.mid(6), "VelkoUpd").trimmed();
    EXPECT_TRUE(request.startsWith("token=TOKEN42&")) << request.toStdString();
    EXPECT_TRUE(request.contains("&versione=" + GetVersionString() + "&")) << request.toStdString();
    // The forced request ends with this fixed last-update field.
    EXPECT_TRUE(request.endsWith("&ultimo_agg=2015-01-01 12.00")) << request.toStdString();
    // A successful forced exchange removes the ForceUpdate.txt marker.
    EXPECT_FALSE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "served antivirus");
    EXPECT_FALSE(QFileInfo::exists(form->Program().appDir + "/regole.zip"));
    EXPECT_TRUE(Report().contains("VELKO updated!"));
}

TEST_F(UpdatesWindowTest, ARefusedOrMissingReplyIsNeverImported)
{
    // Begins with the zip format's two magic letters but is not an archive.
    server.PutData("reply.zip", "PK not really");
    server.PutData("page.html", "<html><body>Proxy error</body></html>");
    // A text reply made of commands: velkoshowmessage shows " Service\nclosed" (@crlf becomes a
    // line break) and velkostatusbar sets panel 1 to " quiet".
    server.PutData("text.txt", "velkoshowmessage Service@crlfclosed\nnessun aggiornamento\nvelkostatusbar quiet\n");
    // A good package and its signature beside a folder member out of the
    // reply's folder: refused whole.
    const QString package = Package({{"QEB_AVR.xml", "served antivirus"}});
    // The "../x/" folder member points outside the reply's folder, so even a good package beside
    // it is refused.
    ASSERT_TRUE(MakeZip(server.Root() + "/hostile.zip", {{"../x/", ""},
                                                         {"regole_2026.zip", ReadWholeFile(package)},
                                                         {"regole_2026.zip.sig", ReadWholeFile(package + ".sig")}}));
    struct Case {
        QString path;
        QString panel;   // panel 1 afterwards; empty: not checked
        QString message; // a message box; empty: none
    } cases[] = {
        {"/status/500/reply.zip", "The update service answered with an error (HTTP 500): nothing was imported", ""},
        {"/html/page.html",
         "The update service answered with a web page instead of an update (HTTP 200): nothing was imported", ""},
        {"/files/missing.zip", "The update service answered with an error (HTTP 404): nothing was imported", ""},
        {"/files/hostile.zip", "The update package holds an unsafe member (../x): nothing was applied", ""},
        {"/files/text.txt", " quiet", " Service\nclosed"},
    };
    for (const Case& c : cases) {
        prompts->Clear();
        form->btnClearReportClick();
        // A stale reply is written before each case; none may survive, whatever the failure.
        WriteWholeFile(form->Program().appDir + "/regole.zip", "a stale reply");
        form->Program().endpoints.updateUrl = server.Url(c.path);
        Trigger("MenuHelpUpdate");
        ASSERT_TRUE(Settle());
        if (!c.panel.isEmpty()) {
            EXPECT_EQ(form->StatusPanelText(1).toStdString(), c.panel.toStdString()) << c.path.toStdString();
        }
        // Only the text reply may show a message box; every other case shows none.
        EXPECT_EQ(prompts->Messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(form->Program().appDir + "/regole.zip")) << c.path.toStdString();
        EXPECT_FALSE(Report().contains("VELKO updated!")) << c.path.toStdString();
        EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
    }
    // After the last case, the status label tells that no update is available.
    EXPECT_EQ(form->findChild<QLabel*>("Status")->text(), "No update available");
    // A closed port: unreachable.
    form->Program().endpoints.updateUrl = "http://127.0.0.1:1/update";
    Trigger("MenuHelpUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(form->StatusPanelText(1).startsWith("The update service could not be reached"));
}

TEST_F(UpdatesWindowTest, OneExchangeAtATime)
{
    server.Put("slow.zip", 200000);
    form->Program().endpoints.updateUrl = server.Url("/slow/20000/slow.zip");
    // StartExchange returns true when it starts an exchange and false when one is already running,
    // leaving that reason in panel 1.
    EXPECT_TRUE(updates().StartExchange(false));
    EXPECT_TRUE(updates().ExchangeRunning());
    EXPECT_FALSE(updates().StartExchange(false));
    EXPECT_EQ(form->StatusPanelText(1), "An update is already under way");
    // Waits for the first, slow exchange to end before checking it is no longer running.
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(updates().ExchangeRunning());
}

TEST_F(UpdatesWindowTest, ANewerBuildShowsItsNotesAndOffersTheDownloadPage)
{
    // The running build is the program's own number, not the version's build word (0).
    ASSERT_EQ(form->BuildNumber(), 17);
    ASSERT_EQ(AppVersionInfo().Build, 0);
    const int build = form->BuildNumber();
    server.PutData("notes.txt", "Release notes\n- faster\n");
    form->Program().endpoints.versionFileUrl = server.Url("/files/version.txt");
    form->Program().endpoints.changelogUrl = server.Url("/files/notes.txt");
    form->Program().endpoints.downloadPageUrl = server.Url("/download");
    struct Case {
        QByteArray versionFile;
        bool offered;
    } cases[] = {
        {"3.9.9\nbuild " + QByteArray::number(build + 1) + "\n", true},
        {"3.9.9\nbuild " + QByteArray::number(build) + "\n", false},
        {"3.9.9\nbuild " + QByteArray::number(build - 1) + "\n", false},
        {"3.9.9\nbuild 1\n", false},
        {"3.9.9\n", false},
    };
    for (const Case& c : cases) {
        prompts->Clear();
        form->btnClearReportClick();
        server.PutData("version.txt", c.versionFile);
        // Yes to the download question and to opening the page are queued in every case, but only
        // used when an update is offered.
        prompts->QueueConfirm(true);
        prompts->QueueOpen(true);
        // Starts the version check directly rather than through a menu item.
        updates().CheckForUpdate();
        ASSERT_TRUE(Settle());
        const QList<ScriptedPrompts::Call> asked = prompts->CallsOf("confirm");
        ASSERT_EQ(asked.size(), c.offered ? 1 : 0) << c.versionFile.constData();
        if (!c.offered)
            continue;
        EXPECT_EQ(asked[0].title, "Update available");
        EXPECT_EQ(asked[0].text, "Update 3.9.9 is available. Do you want to download it?");
        EXPECT_TRUE(Report().contains("Release notes\n- faster"));
        ASSERT_EQ(prompts->CallsOf("openUrl").size(), 1);
        // The Yes answer opened the download page's URL.
        EXPECT_EQ(prompts->CallsOf("openUrl")[0].text, server.Url("/download"));
    }
}

TEST_F(UpdatesWindowTest, OfflineTheItemsSayTheConnectionIsAbsent)
{
    // Makes the connectivity check report no connection for this test's lifetime.
    FakeOfflinePing offline;
    form->Program().endpoints.updateUrl = server.Url("/files/reply.zip");
    Trigger("MenuHelpUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "Connection absent or limited!");
    EXPECT_TRUE(Report().contains("Connection absent or limited!"));
    Trigger("ForceUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "Connection absent or limited!");
    // The forced item keeps its marker when it could not run, and nothing was posted.
    EXPECT_TRUE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    EXPECT_TRUE(Posts().isEmpty());
}

// Every way an update can fail, in the Italian window: each says its reason
// as one sentence in panel 1 and on the report, and the day log keeps the
// same sentence in English beside the exchange's own lines. A package or a
// reply that does not fit in the system's temporary folder (a small tmpfs)
// cannot be unpacked.
TEST_F(UpdatesWindowTest, EveryFailureSaysItsReasonInTheLanguageAndInEnglishInTheDayLog)
{
    // The log folder is moved under the test's folder and restored at the end.
    const QString previousLog = LogFolder();
    SetLogFolder(app.path() + "/log");
    struct Italian {
        // ok holds whether ApplyLanguage returned a non-empty result; the destructor resets the
        // language even when an assertion leaves the test early.
        bool ok = !ApplyLanguage(AssembledProgramFolder() + "/languages", QStringLiteral("it")).isEmpty();
        ~Italian() { ApplyLanguage(QString(), QString()); }
    } italian;
    ASSERT_TRUE(italian.ok);
    // A 1 MiB tmpfs; mounting it needs root.
    SmallTmpfs temp("1m");
    ASSERT_TRUE(temp.mounted) << "not root?";

    server.PutData("reply.zip", "PK not really");
    server.PutData("page.html", "<html><body>Proxy error</body></html>");
    ASSERT_TRUE(MakeZip(server.Root() + "/other.zip", {{"QEB_AVR.xml", "served antivirus"}}));
    const QString good = Package({{"QEB_AVR.xml", "served antivirus"}});
    Reply(good, "good.zip");
    const QString forged = Package({{"QEB_AVR.xml", "forged"}}, "regole_f.zip");
    TestSigningKey stranger;
    WriteWholeFile(forged + ".sig", stranger.Sign(ReadWholeFile(forged)));
    Reply(forged, "forged.zip");
    ASSERT_TRUE(MakeZip(server.Root() + "/hostile.zip", {{"../x/", ""},
                                                         {"regole_2026.zip", ReadWholeFile(good)},
                                                         {"regole_2026.zip.sig", ReadWholeFile(good + ".sig")}}));
    // Two MiB that do not compress: the reply's package does not fit.
    QByteArray noise(2 * 1024 * 1024, '\0');
    // Seed 7 gives the same 2 MiB every run; fillRange writes 2097152 / 4 = 524288 words that do
    // not compress.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    Reply(Package({{"QEB_AVR.xml", noise}}, "regole_n.zip"), "noise.zip");
    // Three MiB of zeros: a small package whose member does not fit.
    Reply(Package({{"QEB_AVR.xml", QByteArray(3 * 1024 * 1024, '\0')}}, "regole_z.zip"), "zeros.zip");
    const QString text = server.Root() + "/regole_text.zip";
    WriteWholeFile(text, "not an archive");
    // A signed file that is not an archive, chosen through Import update file.
    ASSERT_TRUE(key.SignFile(text));
    // The full keys.ini, written back before each case that keeps its key.
    const QByteArray keys = ReadWholeFile(Cfg("keys.ini"));

    struct Case {
        const char* what;
        QString url;    // the update service; empty: the file chosen by Import update file
        bool smallTemp; // the system's temporary folder is the small tmpfs
        bool noKey;
        QString italian, english; // the start of the line
    } cases[] = {
        {"HTTP error", "/status/500/reply.zip", false, false,
         "Il servizio di aggiornamento ha risposto con un errore (HTTP 500): nulla è stato importato",
         "The update service answered with an error (HTTP 500): nothing was imported"},
        {"web page", "/html/page.html", false, false,
         "Il servizio di aggiornamento ha risposto con una pagina web invece che con un aggiornamento (HTTP 200): "
         "nulla è stato importato",
         "The update service answered with a web page instead of an update (HTTP 200): nothing was imported"},
        {"unreachable", "http://127.0.0.1:1/update", false, false, "Il servizio di aggiornamento non è raggiungibile (",
         "The update service could not be reached (Connection refused)"},
        {"no package", "/files/other.zip", false, false,
         "La risposta del servizio di aggiornamento non è stata importata: contiene altro che un pacchetto e la sua "
         "firma",
         "The update service's reply was not imported: it holds something else than a package and its signature"},
        {"not a package", "", false, false, "regole_text.zip non è un pacchetto di aggiornamento",
         "regole_text.zip is not an update package"},
        {"no key", "/files/good.zip", false, true,
         "Nessuna chiave per verificare i pacchetti di aggiornamento è configurata: nulla è stato applicato",
         "No key to check update packages is configured: nothing was applied"},
        {"bad signature", "/files/forged.zip", false, false,
         "Il pacchetto di aggiornamento non ha una firma valida: nulla è stato applicato",
         "The update package has no valid signature: nothing was applied"},
        {"unsafe member", "/files/hostile.zip", false, false,
         "Il pacchetto di aggiornamento contiene un elemento non sicuro (../x): nulla è stato applicato",
         "The update package holds an unsafe member (../x): nothing was applied"},
        {"reply not unpacked", "/files/noise.zip", true, false,
         "La risposta del servizio di aggiornamento non è stata importata: non è stato possibile estrarla (",
         "The update service's reply was not imported: it could not be unpacked (errno=28 : No space left on device)"},
        {"package not unpacked", "/files/zeros.zip", true, false,
         "Non è stato possibile estrarre il pacchetto di aggiornamento (",
         "The update package could not be unpacked (errno=28 : No space left on device): nothing was applied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts->Clear();
        form->btnClearReportClick();
        // The log's size before the case, so only the bytes appended by this case are read
        // afterwards.
        const qint64 logBefore = QFileInfo(DayLogPath(LogNow())).size();
        WriteWholeFile(Cfg("keys.ini"),
                       c.noKey ? QByteArray("[Keys]\nNamesKey=Tallimor\nUpdateRequestKey=VelkoUpd\n") : keys);
        {
            // TMPDIR points at the small tmpfs only inside this block; the ScopedEnv ends before
            // the checks.
            std::optional<ScopedEnv> tmp;
            if (c.smallTemp)
                tmp.emplace("TMPDIR", QFile::encodeName(temp.path()));
            if (c.url.isEmpty()) {
                prompts->QueueFile(text);
                Trigger("MenuHelpImportUpdate");
            } else {
                // A full URL (the closed port) is used as it stands; any other path is served by
                // the test server.
                form->Program().endpoints.updateUrl = c.url.startsWith("http") ? c.url : server.Url(c.url);
                Trigger("MenuHelpUpdate");
            }
            ASSERT_TRUE(Settle());
        }
        const QString panel = form->StatusPanelText(1);
        // The panel shows the Italian reason, the report repeats it, and the English one appears
        // only in the day log.
        EXPECT_TRUE(panel.startsWith(c.italian)) << panel.toStdString();
        EXPECT_TRUE(Report().contains(panel)) << Report().toStdString();
        EXPECT_FALSE(Report().contains(c.english)) << Report().toStdString();
        const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())).mid(logBefore));
        EXPECT_TRUE(log.contains(c.english)) << log.toStdString();
        EXPECT_FALSE(log.contains(panel)) << log.toStdString();
        if (!c.url.isEmpty()) {
            // The exchange's own words stay, before the reason.
            const bool saved = QString(c.what) != "HTTP error" && QString(c.what) != "web page" &&
                               QString(c.what) != "unreachable";
            EXPECT_TRUE(log.contains(saved ? "Files updated have been downloaded -" : "Files with update are absent 0"))
                << log.toStdString();
        }
        EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
        // Whatever failed, nothing is left in the small temporary folder.
        EXPECT_TRUE(QDir(temp.path()).isEmpty());
    }
    SetLogFolder(previousLog);
}
