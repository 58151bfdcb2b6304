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
#include "core/connectivity.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/update_controller.h"
#include "update_signing.h"
#include "wait_for.h"

#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTest>

namespace {

class UpdatesWindowTest : public TabsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(key.ok());
        WriteWholeFile(Cfg("keys.ini"), "[Keys]\nNamesKey=Tallimor\nUpdateRequestKey=VelkoUpd\nUpdateToken=TOKEN42\n"
                                        "UpdatePublicKey=" +
                                            key.PublicKeyHex().toLatin1() + "\n");
        WriteWholeFile(Cfg("QEB_AVR.xml"), "old antivirus");
        WriteWholeFile(Cfg("license.txt"), "old licence");
        IniFile(Cfg("VELKO.ini")).WriteString("Settings", "PingHost", "127.0.0.1");
        TabsTest::SetUp();
    }
    UpdateController& updates() { return form->Updates(); }
    void Trigger(const char* item) { form->Item(item)->trigger(); }
    [[nodiscard]] testing::AssertionResult Settle()
    {
        return VELKO_WAITED_FOR(updates().Idle() && !form->Settings().Connectivity().IsRunning(), 60000);
    }
    QString Report() const { return form->ReportText(); }
    // A signed package below the server's root; its path.
    QString Package(const QList<ZipMember>& members, const QString& name = "regole_2026.zip")
    {
        const QString path = server.Root() + "/" + name;
        EXPECT_TRUE(MakeZip(path, members));
        EXPECT_TRUE(key.SignFile(path));
        return path;
    }
    // The service's reply: the package and its signature in one zip.
    void Reply(const QString& package, const QString& name = "reply.zip")
    {
        EXPECT_TRUE(MakeZip(server.Root() + "/" + name,
                            {{QFileInfo(package).fileName(), ReadWholeFile(package)},
                             {QFileInfo(package).fileName() + ".sig", ReadWholeFile(package + ".sig")}}));
    }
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

TEST_F(UpdatesWindowTest, WithoutAServiceEachItemSaysSo)
{
    for (const char* item : {"MenuHelpUpdate", "ForceUpdate"}) {
        form->btnClearReportClick();
        Trigger(item);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(form->StatusPanelText(1), "No update service is configured") << item;
        EXPECT_TRUE(Report().contains("No update service is configured")) << item;
        EXPECT_FALSE(Report().contains("VELKO updated!")) << item;
    }
    // The marker waits for the next exchange.
    EXPECT_TRUE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(UpdatesWindowTest, ImportUpdateFileAppliesASignedPackageAfterABackup)
{
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"keys.ini", "[Keys]\n"},
        {"regole_2026/a.ini", "[MessageDlg]\nInfo=Welcome@crlfto 2026\n[StatusBarPanels]\n2=panel two\n"},
        {"regole_2026/b.inc", "report from the package\n"},
        {"regole_2026/license.txt", "new licence"},
    });
    prompts->QueueFile(package);
    Trigger("MenuHelpImportUpdate");
    ASSERT_TRUE(Settle());
    const QList<ScriptedPrompts::Call> chosen = prompts->CallsOf("chooseFile");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].title, "Load update file");
    EXPECT_TRUE(QFileInfo::exists(Cfg("QEB_old.bak")));
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "new antivirus");
    EXPECT_EQ(ReadWholeFile(Cfg("license.txt")), "new licence");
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
    const QString unsignedPackage = server.Root() + "/regole_u.zip";
    ASSERT_TRUE(MakeZip(unsignedPackage, {{"QEB_AVR.xml", "new antivirus"}}));
    const QString other = Package({{"QEB_AVR.xml", "new"}}, "regole_o.zip");
    TestSigningKey stranger;
    WriteWholeFile(other + ".sig", stranger.Sign(ReadWholeFile(other)));
    const QString hostile = Package({{"../../escape.xml", "x"}}, "regole_h.zip");
    struct Case {
        QString package;
        QString said;
    } cases[] = {
        {unsignedPackage, "The update package has no valid signature: nothing was applied"},
        {other, "The update package has no valid signature: nothing was applied"},
        {hostile, "The update package holds an unsafe member (../../escape.xml): nothing was applied"},
    };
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
    prompts->QueueFile(good);
    Trigger("MenuHelpImportUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "No key to check update packages is configured: nothing was applied");
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
}

TEST_F(UpdatesWindowTest, NoToThePackagesQuestionInstallsNothingAfterIt)
{
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"regole_2026/a.ini", "[MessageDlg]\nConfirmationSiNo=Go on?\n[ReportEdit]\nReportEdit=not shown\n"},
        {"regole_2026/b.inc", "not shown either\n"},
        {"regole_2026/license.txt", "new licence"},
    });
    prompts->QueueFile(package);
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
    Reply(Package({{"QEB_AVR.xml", "served antivirus"}}));
    form->Program().endpoints.updateUrl = server.Url("/files/reply.zip");
    WriteWholeFile(form->Program().appDir + "/regole.zip", "a stale reply");
    Trigger("ForceUpdate");
    ASSERT_TRUE(Settle());
    const QList<QJsonObject> posts = Posts();
    ASSERT_EQ(posts.size(), 1);
    const QString body = posts[0]["body"].toString();
    ASSERT_TRUE(body.startsWith("velko="));
    const QString request = DecipherString(body.mid(6), "VelkoUpd").trimmed();
    EXPECT_TRUE(request.startsWith("token=TOKEN42&")) << request.toStdString();
    EXPECT_TRUE(request.contains("&versione=" + GetVersionString() + "&")) << request.toStdString();
    EXPECT_TRUE(request.endsWith("&ultimo_agg=2015-01-01 12.00")) << request.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "served antivirus");
    EXPECT_FALSE(QFileInfo::exists(form->Program().appDir + "/regole.zip"));
    EXPECT_TRUE(Report().contains("VELKO updated!"));
}

TEST_F(UpdatesWindowTest, ARefusedOrMissingReplyIsNeverImported)
{
    server.PutData("reply.zip", "PK not really");
    server.PutData("page.html", "<html><body>Proxy error</body></html>");
    server.PutData("text.txt", "velkoshowmessage Service@crlfclosed\nnessun aggiornamento\nvelkostatusbar quiet\n");
    // A good package and its signature beside a folder member out of the
    // reply's folder: refused whole.
    const QString package = Package({{"QEB_AVR.xml", "served antivirus"}});
    ASSERT_TRUE(MakeZip(server.Root() + "/hostile.zip", {{"../x/", ""},
                                                         {"regole_2026.zip", ReadWholeFile(package)},
                                                         {"regole_2026.zip.sig", ReadWholeFile(package + ".sig")}}));
    struct Case {
        QString path;
        QString panel;   // panel 1 afterwards; empty: not checked
        QString message; // a message box; empty: none
    } cases[] = {
        {"/status/500/reply.zip", "The update service answered with an error: nothing was imported (HTTP 500)", ""},
        {"/html/page.html", "The update service answered with an error: nothing was imported (HTTP 200)", ""},
        {"/files/missing.zip", "The update service answered with an error: nothing was imported (HTTP 404)", ""},
        {"/files/hostile.zip", "The update package holds an unsafe member (../x): nothing was applied", ""},
        {"/files/text.txt", " quiet", " Service\nclosed"},
    };
    for (const Case& c : cases) {
        prompts->Clear();
        form->btnClearReportClick();
        WriteWholeFile(form->Program().appDir + "/regole.zip", "a stale reply");
        form->Program().endpoints.updateUrl = server.Url(c.path);
        Trigger("MenuHelpUpdate");
        ASSERT_TRUE(Settle());
        if (!c.panel.isEmpty()) {
            EXPECT_EQ(form->StatusPanelText(1).toStdString(), c.panel.toStdString()) << c.path.toStdString();
        }
        EXPECT_EQ(prompts->Messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.path.toStdString();
        EXPECT_FALSE(QFileInfo::exists(form->Program().appDir + "/regole.zip")) << c.path.toStdString();
        EXPECT_FALSE(Report().contains("VELKO updated!")) << c.path.toStdString();
        EXPECT_EQ(ReadWholeFile(Cfg("QEB_AVR.xml")), "old antivirus");
    }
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
    EXPECT_TRUE(updates().StartExchange(false));
    EXPECT_TRUE(updates().ExchangeRunning());
    EXPECT_FALSE(updates().StartExchange(false));
    EXPECT_EQ(form->StatusPanelText(1), "An update is already under way");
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
        prompts->QueueConfirm(true);
        prompts->QueueOpen(true);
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
        EXPECT_EQ(prompts->CallsOf("openUrl")[0].text, server.Url("/download"));
    }
}

TEST_F(UpdatesWindowTest, OfflineTheItemsSayTheConnectionIsAbsent)
{
    FakeOfflinePing offline;
    form->Program().endpoints.updateUrl = server.Url("/files/reply.zip");
    Trigger("MenuHelpUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "Connection absent or limited!");
    EXPECT_TRUE(Report().contains("Connection absent or limited!"));
    Trigger("ForceUpdate");
    ASSERT_TRUE(Settle());
    EXPECT_EQ(form->StatusPanelText(1), "Connection absent or limited!");
    EXPECT_TRUE(QFileInfo::exists(Cfg("ForceUpdate.txt")));
    EXPECT_TRUE(Posts().isEmpty());
}
