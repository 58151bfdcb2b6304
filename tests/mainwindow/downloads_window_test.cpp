// The download queue in the window as a user meets it: entries queued from
// the popups after a link check, START and PAUSE, the slots, NumDL, Stop,
// CLEAR, the wait list's popup, saved lists and the files bound to their
// rows. wget is real; every link points at the test server on 127.0.0.1 and
// the connectivity check pings 127.0.0.1 (or a fake ping that never answers).
#include "catalog_tabs_fixture.h"
#include "core/ini.h"
#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/secret_store.h"
#include "core/utils.h"
#include "core/write_behind.h"
#include "fake_ping.h"
#include "http_server.h"
#include "report_view.h"
#include "scoped_env.h"
#include "unanswered_keyring.h"
#include "wait_for.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QDate>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr qint64 FileBytes = 1200000; // above the 1 MiB a link must offer

class DownloadsWindowTest : public TabsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ok());
        TabsTest::SetUp();
        EntryControllers& c = tabs().Controllers;
        c.selection = &form->Selection();
        c.binding = &form->Selection();
        c.downloads = &form->Downloads();
        IniFile ini(Cfg("VELKO.ini"));
        ini.WriteString("Settings", "PingHost", "127.0.0.1");
        ini.WriteString("Settings", "ISO_directory", app.path() + "/ISO");
        ini.WriteInteger("Download", "wait_new", 0);
        ini.WriteBool("Download", "repo", true);
        ini.WriteBool("Download", "msgBox", false);
    }

    DownloadController& dl() { return form->Downloads(); }
    // Linux entries lnx-1.. with links to the server (path % name).
    void Catalog(const QStringList& paths)
    {
        QList<TestEntry> entries;
        for (int i = 0; i < paths.size(); ++i) {
            const QByteArray id = "lnx-" + QByteArray::number(i + 1);
            TestEntry e(id.constData(), ("Linux " + QByteArray::number(i + 1)).constData());
            e.link = server.Url(paths[i]);
            entries << e;
        }
        WriteCatalog("QEB_LNX.xml", CatalogXml("linux", entries));
        tabs().LoadLinuxTab();
    }
    SoftwarePtr Entry(int n) { return model(CatalogList::Linux)->Entry(n - 1); }
    [[nodiscard]] testing::AssertionResult Settle() { return VELKO_WAITED_FOR(dl().Idle(), 60000); }
    // The queue emptied and every slot at rest.
    bool AllDone() { return dl().Rows().isEmpty() && dl().Idle() && !dl().Running(); }
    // Queues entry n through the Linux list's popup item "Download".
    [[nodiscard]] testing::AssertionResult QueueFromPopup(int n)
    {
        if (!form->OpenPopupList(CatalogList::Linux, n - 1))
            return testing::AssertionFailure() << "no popup on row " << n;
        form->Item("PopupDownload")->trigger();
        return Settle();
    }
    QStringList QueueFileIds() const
    {
        QStringList ids;
        for (const IsoListItem& i : ReadIsoList(Cfg("d_list.xml"), {TestDataKey}))
            ids << i.id;
        return ids;
    }
    QStringList RowIds()
    {
        QStringList ids;
        auto* list = form->findChild<QTreeWidget*>("ListDownload");
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            ids << list->topLevelItem(r)->data(0, Qt::UserRole).toString();
        return ids;
    }
    // Queues and downloads one file with "Enable Proxy" and the keyring's
    // password. The test server stands in for the proxy too: wget sends it
    // the whole URL and the account it read from the private wgetrc. A
    // keyring that answers later holds the link check and the download
    // until it does, while the window goes on.
    void DownloadThroughProxy(bool keyringAnswersLater)
    {
        auto keyring = std::make_shared<UnansweredKeyring>();
        auto memory = std::make_shared<MemorySecretStore>(true);
        memory->Write(ProxyPasswordKey, "s3cret pass");
        // Put back however the test ends: the next tests must not meet them.
        const auto secretsBack = qScopeGuard([] { SetProgramSecrets(nullptr); });
        const ScopedEnv proxy("http_proxy", server.Url("/").toUtf8());
        const ScopedEnv noProxy("no_proxy", {}, false);
        if (keyringAnswersLater)
            SetProgramSecrets(keyring);
        else
            SetProgramSecrets(memory);
        // The window goes on while the keyring has not answered.
        auto answer = [&](size_t nth) -> testing::AssertionResult {
            if (!keyringAnswersLater)
                return testing::AssertionSuccess();
            if (auto asked = VELKO_WAITED_FOR(keyring->asked.size() == nth, 60000); !asked)
                return asked;
            const qsizetype sent = server.FullRequests().size();
            bool turned = false;
            QTimer::singleShot(0, form.get(), [&turned] { turned = true; });
            if (auto went = VELKO_WAITED_FOR(turned, 5000); !went)
                return went;
            EXPECT_EQ(server.FullRequests().size(), sent);
            EXPECT_FALSE(dl().Idle());
            keyring->asked.back()(QStringLiteral("s3cret pass"));
            return testing::AssertionSuccess();
        };
        IniFile ini(Cfg("VELKO.ini"));
        ini.WriteBool("Download", "proxy", true);
        ini.WriteString("Download", "proxy_user", "alice");
        const QStringList rcBefore = QDir(QDir::tempPath()).entryList({"velko-wgetrc-*"}, QDir::Files);

        const QByteArray data = server.Put("px.bin", FileBytes);
        Catalog({"/files/px.bin"});
        ASSERT_TRUE(form->OpenPopupList(CatalogList::Linux, 0));
        form->Item("PopupDownload")->trigger();
        ASSERT_TRUE(answer(1));
        ASSERT_TRUE(Settle());
        button("startDL")->click();
        ASSERT_TRUE(answer(2));
        VELKO_WAIT_FOR(AllDone(), 60000);

        EXPECT_EQ(ReadWholeFile(Iso("px.bin")), data);
        const QList<QJsonObject> requests = server.FullRequests();
        ASSERT_GE(requests.size(), 2); // the link check and the download
        for (const QJsonObject& r : requests) {
            EXPECT_EQ(r["path"].toString(), server.Url("/files/px.bin"));
            EXPECT_EQ(r["headers"].toObject()["Proxy-Authorization"].toString(),
                      "Basic " + QByteArray("alice:s3cret pass").toBase64());
        }
        EXPECT_EQ(QDir(QDir::tempPath()).entryList({"velko-wgetrc-*"}, QDir::Files), rcBefore);
        // The day's log tells of the downloads, never of the password.
        EXPECT_FALSE(ReadWholeFile(DayLogPath(QDateTime::currentDateTime())).contains("s3cret"));
    }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(name); }
    QLineEdit* edit(const QString& name) { return form->findChild<QLineEdit*>(name); }
    QSpinBox* numDL() { return form->findChild<QSpinBox*>("NumDL"); }
    QString Iso(const QString& name) const { return app.path() + "/ISO/" + name; }
    int ActiveSlots()
    {
        int n = 0;
        for (int s = 0; s < DownloadController::SlotCount; ++s)
            n += dl().SlotActive(s) ? 1 : 0;
        return n;
    }

    LocalHttpServer server;
};

} // namespace

TEST_F(DownloadsWindowTest, QueueStartPauseResumeAndBind)
{
    QList<QByteArray> data;
    for (int i = 1; i <= 3; ++i)
        data << server.Put(QString("f%1.bin").arg(i), FileBytes + i, quint32(i));
    Catalog({"/slow/700000/f1.bin", "/slow/700000/f2.bin", "/slow/700000/f3.bin"});

    // The first entry: the reminder about START, the row, the queue file.
    ASSERT_TRUE(QueueFromPopup(1));
    EXPECT_EQ(prompts->Messages().last().left(40), "Remember that you have to start the down");
    ASSERT_TRUE(QueueFromPopup(2));
    ASSERT_TRUE(QueueFromPopup(3));
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-2", "lnx-3"}));
    EXPECT_EQ(QueueFileIds(), QStringList({"lnx-1", "lnx-2", "lnx-3"}));
    EXPECT_EQ(form->StatusPanelText(3), "0/3");
    EXPECT_EQ(form->findChild<TShape*>("ShapeDL")->brushColor(), QColor(0, 255, 0));
    EXPECT_TRUE(button("startDL")->isEnabled());
    EXPECT_EQ(form->findChild<QTreeWidget*>("ListDownload")->topLevelItem(1)->text(1),
              FormatSize(double(FileBytes + 2)));
    // Queued once: asking again says so.
    prompts->Clear();
    ASSERT_TRUE(QueueFromPopup(2));
    EXPECT_EQ(prompts->Messages(), QStringList({"Already in download list!"}));

    // START with two slots: rows 1 and 2 run, row 3 waits.
    numDL()->setValue(2);
    EXPECT_EQ(IniFile(Cfg("VELKO.ini")).ReadInteger("Download", "numDL", 0), 2);
    button("startDL")->click();
    VELKO_WAIT_FOR(form->findChild<QProgressBar*>("ProgressBar2C")->value() > 0, 60000);
    EXPECT_EQ(RowIds(), QStringList({"lnx-3"}));
    EXPECT_EQ(edit("NameFile1")->text(), "Linux 1");
    EXPECT_EQ(edit("NameFile2")->text(), "Linux 2");
    EXPECT_TRUE(edit("SpeedDownload2")->text().endsWith("B/s"));
    EXPECT_TRUE(button("StopDL2")->isEnabled());
    EXPECT_EQ(button("startDL")->text(), "PAUSE");

    // PAUSE: both back on top in the order they started; their temps stay.
    VELKO_WAIT_FOR(button("startDL")->isEnabled(), 30000);
    button("startDL")->click();
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-2", "lnx-3"}));
    EXPECT_EQ(button("startDL")->text(), "START");
    EXPECT_FALSE(button("StopDL1")->isEnabled());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(QFileInfo(Iso("f1.bin.temp")).size() > 0);
    EXPECT_EQ(QueueFileIds(), QStringList({"lnx-1", "lnx-2", "lnx-3"}));

    // START again: the partial files go on where they stopped; each file
    // binds to its row and leaves the queue file.
    numDL()->setValue(3);
    button("startDL")->click();
    VELKO_WAIT_FOR(AllDone(), 120000);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ReadWholeFile(Iso(QString("f%1.bin").arg(i))), data[i - 1]);
        EXPECT_FALSE(QFileInfo::exists(Iso(QString("f%1.bin.temp").arg(i))));
        EXPECT_EQ(Entry(i)->IsoFileName, QString("f%1.bin").arg(i));
        EXPECT_EQ(Entry(i)->IsoPath, app.path() + "/ISO/");
        // The catalog row shows the file: bound mark, path and size.
        EXPECT_EQ(model(CatalogList::Linux)->IconIndex(i - 1, 1), IconBound);
        EXPECT_TRUE(model(CatalogList::Linux)->index(i - 1, 2).data().toString().contains(app.path() + "/ISO"));
        EXPECT_FALSE(model(CatalogList::Linux)->index(i - 1, 3).data().toString().isEmpty());
    }
    EXPECT_FALSE(server.Requests().filter(QRegularExpression("GET /slow/700000/f1.bin bytes=\\d+-")).isEmpty());
    EXPECT_TRUE(QueueFileIds().isEmpty());
    EXPECT_TRUE(ReadIsoList(Cfg("iso_loaded.xml"), {TestDataKey}).size() >= 3);
    EXPECT_EQ(form->StatusPanelText(3), "3/3");
    EXPECT_FALSE(button("startDL")->isEnabled());
    EXPECT_FALSE(button("clearDL")->isEnabled());
    EXPECT_TRUE(form->ReportText().contains("f2.bin added to Linux 2!"));
}

TEST_F(DownloadsWindowTest, StopNumDLFiveSlotsAndClear)
{
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        server.Put(QString("s%1.bin").arg(i), 4 * FileBytes, quint32(i));
        paths << QString("/slow/100000/s%1.bin").arg(i);
    }
    Catalog(paths);
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(QueueFromPopup(i));

    // Five slots at most, filled one after another.
    numDL()->setValue(5);
    EXPECT_EQ(numDL()->maximum(), 5);
    button("startDL")->click();
    VELKO_WAIT_FOR(form->findChild<QProgressBar*>("ProgressBar5C")->value() > 0, 60000);
    EXPECT_EQ(ActiveSlots(), 5);
    EXPECT_EQ(RowIds(), QStringList({"lnx-6"}));

    // Down to 3: one change stops one slot, the highest, back at the end.
    numDL()->setValue(4);
    EXPECT_FALSE(dl().SlotActive(4));
    EXPECT_EQ(RowIds(), QStringList({"lnx-6", "lnx-5"}));
    numDL()->setValue(3);
    EXPECT_FALSE(dl().SlotActive(3));
    EXPECT_EQ(RowIds(), QStringList({"lnx-6", "lnx-5", "lnx-4"}));

    // One slot's Stop: its entry goes to the end, the slot takes nothing.
    VELKO_WAIT_FOR(button("StopDL2")->isEnabled(), 30000);
    button("StopDL2")->click();
    EXPECT_FALSE(dl().SlotActive(1));
    EXPECT_EQ(RowIds(), QStringList({"lnx-6", "lnx-5", "lnx-4", "lnx-2"}));
    EXPECT_EQ(edit("NameFile2")->text(), "");
    EXPECT_TRUE(form->ReportText().contains("Stop download of Linux 2"));
    EXPECT_TRUE(dl().SlotActive(0));
    EXPECT_TRUE(dl().SlotActive(2));

    // Up to 4 with slots 0 and 2 running: the lowest free slot takes the top row.
    numDL()->setValue(4);
    EXPECT_TRUE(dl().SlotActive(1));
    EXPECT_EQ(RowIds(), QStringList({"lnx-5", "lnx-4", "lnx-2"}));

    // CLEAR: every wget ends, the list and its file go, the buttons rest.
    button("clearDL")->click();
    EXPECT_EQ(ActiveSlots(), 0);
    EXPECT_TRUE(RowIds().isEmpty());
    EXPECT_FALSE(writebehind::Exists(Cfg("d_list.xml"))); // the writer thread removes it
    EXPECT_EQ(form->StatusPanelText(3), "0");
    EXPECT_FALSE(button("startDL")->isEnabled());
    EXPECT_EQ(button("startDL")->text(), "START");
    EXPECT_FALSE(button("clearDL")->isEnabled());
    EXPECT_FALSE(form->findChild<TImage*>("runDL")->isEnabled());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(QFileInfo::exists(Iso("s1.bin.temp")));
    EXPECT_FALSE(QFileInfo::exists(Iso("s1.bin")));
}

TEST_F(DownloadsWindowTest, SavedListsAndTheQueueFileAtStart)
{
    server.Put("a.bin", FileBytes);
    server.Put("b.bin", 2 * FileBytes + 7);
    Catalog({"/files/a.bin", "/files/b.bin"});
    const QString lists = app.path() + "/lists";
    QDir().mkpath(lists);

    // Nothing to save: no dialog.
    form->Item("MenuDownSaveList")->trigger();
    EXPECT_TRUE(prompts->CallsOf("chooseFile").isEmpty());

    ASSERT_TRUE(QueueFromPopup(1));
    ASSERT_TRUE(QueueFromPopup(2));
    prompts->QueueFile(lists + "/mine.xml");
    form->Item("MenuDownSaveList")->trigger();
    ASSERT_EQ(prompts->CallsOf("chooseFile").size(), 1);
    EXPECT_EQ(prompts->CallsOf("chooseFile")[0].title, "Save download list");
    const QList<IsoListItem> saved = ReadIsoList(lists + "/mine.xml", {TestDataKey});
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].size, FileBytes);
    EXPECT_EQ(saved[1].size, 2 * FileBytes + 7);
    EXPECT_EQ(IniFile(Cfg("VELKO.ini")).ReadString("File", "ListFolder"), lists);
    // Saving over it (the dialog asked "replace?") replaces the file.
    prompts->QueueConfirm(true);
    ASSERT_TRUE(form->OpenPopupDownloadList(0));
    form->Item("PopupDeleteDown")->trigger();
    prompts->QueueFile(lists + "/mine.xml");
    form->Item("MenuDownSaveList")->trigger();
    ASSERT_EQ(ReadIsoList(lists + "/mine.xml", {TestDataKey}).size(), 1);
    EXPECT_EQ(ReadIsoList(lists + "/mine.xml", {TestDataKey})[0].id, "lnx-2");
    EXPECT_EQ(prompts->CallsOf("chooseFile").last().text,
              lists + "/download_list_" + QDate::currentDate().toString("yyyy-MM-dd") + ".xml");
    // Queued again, then moved up on screen: the list saves the screen's order.
    ASSERT_TRUE(QueueFromPopup(1));
    ASSERT_TRUE(form->OpenPopupDownloadList(1));
    form->Item("PopupUp")->trigger();
    prompts->QueueFile(lists + "/mine.xml");
    form->Item("MenuDownSaveList")->trigger();
    ASSERT_EQ(ReadIsoList(lists + "/mine.xml", {TestDataKey}).size(), 2);

    // A restart finds the queue again in its file (in the file's order).
    dl().StartUp();
    EXPECT_EQ(RowIds(), QStringList({"lnx-2", "lnx-1"}));
    EXPECT_EQ(form->StatusPanelText(3), "0/2");

    // Loading replaces the list and the queue file, counters from 0.
    button("clearDL")->click();
    prompts->QueueFile(lists + "/mine.xml");
    form->Item("MenuDownLoadList")->trigger();
    EXPECT_EQ(prompts->CallsOf("chooseFile").last().title, "Load Selected Images");
    EXPECT_TRUE(prompts->CallsOf("chooseFile").last().text.startsWith(lists + "/download_list_"));
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-2"}));
    EXPECT_EQ(QueueFileIds(), QStringList({"lnx-1", "lnx-2"}));
    EXPECT_EQ(form->StatusPanelText(3), "0/2");
    EXPECT_TRUE(button("startDL")->isEnabled());
    EXPECT_TRUE(button("clearDL")->isEnabled());

    // A list that does not read changes nothing.
    WriteWholeFile(lists + "/broken.xml", "not a list");
    writebehind::Flush(); // the window's saves on the disk
    const QByteArray queueFile = ReadWholeFile(Cfg("d_list.xml"));
    prompts->QueueFile(lists + "/broken.xml");
    prompts->Clear();
    form->Item("MenuDownLoadList")->trigger();
    EXPECT_EQ(prompts->CallsOf("message").size(), 1);
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-2"}));
    writebehind::Flush();
    EXPECT_EQ(ReadWholeFile(Cfg("d_list.xml")), queueFile);
}

TEST_F(DownloadsWindowTest, TheWaitListsPopup)
{
    for (const char* n : {"p1.bin", "p2.bin", "p3.bin"})
        server.Put(n, FileBytes);
    Catalog({"/files/p1.bin", "/files/p2.bin", "/files/p3.bin"});
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(QueueFromPopup(i));
    writebehind::Flush(); // the window's saves on the disk
    const QByteArray queueFile = ReadWholeFile(Cfg("d_list.xml"));

    // Only on a row; the moves are off at the ends.
    EXPECT_FALSE(form->OpenPopupDownloadList(-1));
    EXPECT_FALSE(form->OpenPopupDownloadList(3));
    ASSERT_TRUE(form->OpenPopupDownloadList(0));
    EXPECT_FALSE(form->Item("PopupUp")->isEnabled());
    EXPECT_TRUE(form->Item("PopupDown")->isEnabled());
    ASSERT_TRUE(form->OpenPopupDownloadList(2));
    EXPECT_TRUE(form->Item("PopupUp")->isEnabled());
    EXPECT_FALSE(form->Item("PopupDown")->isEnabled());

    // The moves change the screen only.
    form->Item("PopupUp")->trigger();
    EXPECT_EQ(RowIds(), QStringList({"lnx-3", "lnx-1", "lnx-2"}));
    ASSERT_TRUE(form->OpenPopupDownloadList(0));
    form->Item("PopupDown")->trigger();
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-2", "lnx-3"}));
    writebehind::Flush();
    EXPECT_EQ(ReadWholeFile(Cfg("d_list.xml")), queueFile);

    // Delete asks, then leaves the file and lowers the count; No keeps it.
    ASSERT_TRUE(form->OpenPopupDownloadList(1));
    prompts->QueueConfirm(false);
    form->Item("PopupDeleteDown")->trigger();
    EXPECT_EQ(RowIds().size(), 3);
    prompts->QueueConfirm(true);
    form->Item("PopupDeleteDown")->trigger();
    EXPECT_EQ(prompts->CallsOf("confirm").last().title, "Remove Linux 2");
    EXPECT_EQ(prompts->CallsOf("confirm").last().text, "Do you want remove Linux 2 from download list?");
    EXPECT_EQ(RowIds(), QStringList({"lnx-1", "lnx-3"}));
    EXPECT_EQ(QueueFileIds(), QStringList({"lnx-1", "lnx-3"}));
    EXPECT_EQ(form->StatusPanelText(3), "0/2");

    // A double click removes without touching the count.
    prompts->QueueConfirm(true);
    dl().ListDownloadDblClick(0);
    EXPECT_EQ(form->StatusPanelText(3), "0/2");
    // The last row deleted from a stopped queue: START, CLEAR and runDL off.
    ASSERT_TRUE(form->OpenPopupDownloadList(0));
    prompts->QueueConfirm(true);
    form->Item("PopupDeleteDown")->trigger();
    EXPECT_TRUE(RowIds().isEmpty());
    EXPECT_TRUE(QueueFileIds().isEmpty());
    EXPECT_FALSE(button("startDL")->isEnabled());
    EXPECT_FALSE(button("clearDL")->isEnabled());
    EXPECT_FALSE(form->findChild<TImage*>("runDL")->isEnabled());
}

TEST_F(DownloadsWindowTest, ChecksRefuseWhatCannotBeDownloaded)
{
    server.Put("ok.bin", FileBytes);
    server.Put("small.bin", 1048576);
    server.Put("moved.bin", FileBytes);
    Catalog({"/files/ok.bin", "/files/gone.bin", "/files/small.bin", "/redirect/2/moved.bin"});

    // Off line: the message, and the link is never tried.
    {
        FakeOfflinePing offline;
        dl().DownloadColumnClick(Entry(1), false);
        ASSERT_TRUE(Settle());
    }
    EXPECT_EQ(prompts->Messages(), QStringList({"Connection absent or limited!"}));
    EXPECT_TRUE(server.Requests().isEmpty());

    // Missing and too small: "not found", nothing queued.
    prompts->Clear();
    dl().DownloadColumnClick(Entry(2), false);
    ASSERT_TRUE(Settle());
    dl().DownloadColumnClick(Entry(3), false);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(prompts->Messages(), QStringList({"Linux 2: Link not found", "Linux 3: Link not found"}));
    EXPECT_FALSE(writebehind::Exists(Cfg("d_list.xml")));

    // A redirect: the final address is kept for the download.
    prompts->QueueConfirm(true);
    dl().DownloadColumnClick(Entry(4), true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entry(4)->LinkDownload, server.Url("/files/moved.bin"));
    EXPECT_EQ(prompts->CallsOf("confirm").last().title, "Download - Linux 4");
    EXPECT_TRUE(prompts->CallsOf("confirm").last().text.startsWith("Do you want to download Linux 4 (" +
                                                                   FormatSize(double(FileBytes)) + ")?"));
    EXPECT_EQ(RowIds(), QStringList({"lnx-4"}));

    // Two quick clicks: the second finds the check running.
    prompts->Clear();
    dl().AddDownload(Entry(1), false);
    dl().AddDownload(Entry(1), false);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(prompts->Messages(), QStringList({"Already in download list!"}));
    EXPECT_EQ(RowIds(), QStringList({"lnx-4", "lnx-1"}));

    // Test link: on-line and off-line in the report.
    ASSERT_TRUE(form->OpenPopupList(CatalogList::Linux, 0));
    form->Item("PopupTestLink")->trigger();
    ASSERT_TRUE(Settle());
    dl().testLinkDown(Entry(2));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(form->ReportText().contains("The file of Linux 1 is on-line"));
    EXPECT_TRUE(form->ReportText().contains("The file of Linux 2 is off-line"));
}

TEST_F(DownloadsWindowTest, FailuresEndWithTheirTextsAndTheQueueGoesOn)
{
    server.Put("vanishing.bin", FileBytes);
    server.Put("fine.bin", FileBytes + 3);
    Catalog({"/files/vanishing.bin", "/files/fine.bin"});
    ASSERT_TRUE(QueueFromPopup(1));
    ASSERT_TRUE(QueueFromPopup(2));
    QFile::remove(server.Root() + "/vanishing.bin");
    numDL()->setValue(1);
    button("startDL")->click();
    VELKO_WAIT_FOR(AllDone(), 60000);
    EXPECT_TRUE(form->ReportText().contains("Download of vanishing.bin terminate with error!"));
    // wget's own reason follows.
    EXPECT_TRUE(form->ReportText().contains("ERROR 404: Not Found."));
    EXPECT_TRUE(Entry(1)->IsoFileName.isEmpty());
    EXPECT_EQ(Entry(2)->IsoFileName, "fine.bin");
    EXPECT_TRUE(QueueFileIds().isEmpty());
    EXPECT_EQ(form->StatusPanelText(3), "2/2");
}

TEST_F(DownloadsWindowTest, AnOlderFileIsKeptAndListed)
{
    const QByteArray data = server.Put("o1.bin", FileBytes);
    Catalog({"/files/o1.bin"});
    QDir().mkpath(Iso(QString()));
    WriteWholeFile(Iso("o1.bin"), "the one before");
    ASSERT_TRUE(QueueFromPopup(1));
    button("startDL")->click();
    VELKO_WAIT_FOR(AllDone(), 60000);
    EXPECT_EQ(ReadWholeFile(Iso("o1.bin")), data);
    EXPECT_EQ(ReadWholeFile(Iso("o1.bin.old")), "the one before");
    EXPECT_EQ(ReadWholeFile(Cfg("older")), (Iso("o1.bin.old") + "\n").toUtf8());
}

TEST_F(DownloadsWindowTest, TwoSlotsNeverWriteOneTemp)
{
    const QByteArray data = server.Put("same.bin", FileBytes);
    Catalog({"/slow/300000/same.bin", "/files/same.bin"});
    ASSERT_TRUE(QueueFromPopup(1));
    ASSERT_TRUE(QueueFromPopup(2));
    numDL()->setValue(2);
    button("startDL")->click();
    VELKO_WAIT_FOR(form->findChild<QProgressBar*>("ProgressBar1C")->value() > 0, 60000);
    // The second row names the same file: it waits for the first.
    EXPECT_EQ(ActiveSlots(), 1);
    EXPECT_EQ(RowIds(), QStringList({"lnx-2"}));
    VELKO_WAIT_FOR(AllDone(), 60000);
    EXPECT_EQ(ReadWholeFile(Iso("same.bin")), data);
    EXPECT_EQ(Entry(1)->IsoFileName, "same.bin");
    EXPECT_EQ(Entry(2)->IsoFileName, "same.bin");
}

TEST_F(DownloadsWindowTest, ACorruptImageAsksForAnotherTry)
{
    server.Put("bad.iso", FileBytes);
    Catalog({"/files/bad.iso"});
    ASSERT_TRUE(QueueFromPopup(1));
    prompts->Clear();
    prompts->QueueConfirm(true);  // try again
    prompts->QueueConfirm(false); // and give up
    button("startDL")->click();
    VELKO_WAIT_FOR(AllDone(), 60000);
    const QList<ScriptedPrompts::Call> asked = prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, "File bad.iso corrupted");
    EXPECT_EQ(asked[0].text, "File bad.iso corrupted. Restart the download?");
    EXPECT_EQ(server.Requests().filter("GET /files/bad.iso").size(), 2);
    EXPECT_TRUE(Entry(1)->IsoFileName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Iso("bad.iso")));
    EXPECT_TRUE(QueueFileIds().isEmpty());
}

TEST_F(DownloadsWindowTest, ClosingTheWindowEndsEveryWget)
{
    server.Put("c.bin", 4 * FileBytes);
    Catalog({"/slow/100000/c.bin"});
    ASSERT_TRUE(QueueFromPopup(1));
    button("startDL")->click();
    VELKO_WAIT_FOR(form->findChild<QProgressBar*>("ProgressBar1C")->value() > 0, 60000);
    const QString temp = Iso("c.bin.temp");
    EXPECT_EQ(OthersHolding(temp).size(), 1);
    prompts->QueueConfirm(true);
    form->close();
    EXPECT_FALSE(dl().Running());
    VELKO_WAIT_FOR(OthersHolding(temp).isEmpty(), 10000);
    EXPECT_TRUE(QFileInfo(temp).size() > 0);
    EXPECT_EQ(QueueFileIds(), QStringList({"lnx-1"}));
}

TEST_F(DownloadsWindowTest, WithEnableProxyTheKeyringsPasswordReachesTheProxyOnly) { DownloadThroughProxy(false); }

TEST_F(DownloadsWindowTest, ALockedKeyringHoldsTheProxyDownloadButNotTheWindow) { DownloadThroughProxy(true); }

TEST_F(DownloadsWindowTest, AFailedImageTestIsTheLastWordAndNothingIsBound)
{
    // A server announcing a 20-digit length sends no image at all.
    server.Put("huge.iso", FileBytes);
    Catalog({"/hugelength/huge.iso"});
    ASSERT_TRUE(QueueFromPopup(1));
    ASSERT_EQ(RowIds(), QStringList({"lnx-1"}));
    prompts->Clear();
    prompts->QueueConfirm(false); // no other try
    button("startDL")->click();
    VELKO_WAIT_FOR(AllDone(), 60000);
    EXPECT_EQ(prompts->CallsOf("confirm").size(), 1);
    QStringList lines = form->ReportText().split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    ASSERT_FALSE(lines.isEmpty());
    // The download itself went well and may say so; the verdict comes after.
    EXPECT_TRUE(lines.contains("huge.iso of Linux 1 downloaded correctly! Adding file to software..."));
    EXPECT_EQ(lines.last(), "File huge.iso corrupted");
    EXPECT_EQ(form->StatusPanelText(1), "File huge.iso corrupted");
    EXPECT_FALSE(Entry(1)->IsBound());
    EXPECT_TRUE(Entry(1)->IsoFileName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Iso("huge.iso")));
    EXPECT_EQ(edit("NameFile1")->text(), QString());
}

// However a download ends, the report page shows its newest line (the
// report long and read from its top, the downloads page in front while it
// ran) and the status bar says how it ended.
TEST_F(DownloadsWindowTest, TheEndIsTheReportsNewestLineAndTheStatusBarsText)
{
    form->resize(1100, 760);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    server.Put("vanishing.bin", FileBytes);
    server.Put("fine.bin", FileBytes + 3);
    Catalog({"/files/vanishing.bin", "/files/fine.bin"});
    struct Case {
        int row;
        QString verdict;
    };
    const Case cases[] = {
        {1, "Download of vanishing.bin terminate with error!"},
        {2, "fine.bin added to Linux 2!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict.toStdString());
        ASSERT_TRUE(QueueFromPopup(c.row));
        // Gone once queued: the download fails.
        QFile::remove(server.Root() + "/vanishing.bin");
        FillReport(*form);
        button("startDL")->click();
        VELKO_WAIT_FOR(AllDone(), 60000);
        EXPECT_EQ(form->StatusPanelText(1), c.verdict);
        EXPECT_TRUE(form->ReportText().contains(c.verdict));
        form->ImageREPClick();
        VELKO_WAIT_FOR(NewestReportLineShown(*form), 5000);
        form->btnClearReportClick();
    }
}
