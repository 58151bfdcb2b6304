/*
 * Drives SelectionController through the fixture by ticking and unticking entries, binding files
 * by dialog or drop, loading and saving lists, and changing the drive and EFI state. After each
 * step it checks SelectedSize and BytesToCopy, the per-tab counts, the recorded prompts and
 * signals, and the deciphered charger.xml or iso_loaded.xml. Both totals start from the base size,
 * and each tick adds the bound file's size plus any persistence size. BytesToCopy drops installed
 * entries, and it drops the base when the chosen drive holds a build.
 */
#include "core/drive_files.h"
#include "core/ini.h"
#include "core/utils.h"
#include "selection_fixture.h"

#include <QFileInfo>
#include <sys/stat.h>

namespace {
// The struct is value-initialised, so a failed stat returns inode 0. Comparing inodes tells
// whether a file was replaced, not merely whether its bytes differ.
ino_t Inode(const QString& path)
{
    struct stat st {};
    stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}
} // namespace

TEST_F(SelectionFixture, TicksAndUnticksMoveTotalsListAndBadges)
{
    const SoftwarePtr av = Entry("av-1", "QEB_AVR.xml", "av-1.iso", 600);
    const SoftwarePtr lnx = Entry("lnx-1", "QEB_LNX.xml", "lnx-1.iso", 100);
    // An installed entry still counts in Selected but not in ToCopy; in step two Selected rises by
    // 100 MiB while ToCopy stays at 600 MiB.
    lnx->Installed = true; // already on the drive: nothing more to copy
    const SoftwarePtr sof = Entry("sof-1", "QEB_SOF_my.xml", "tool.exe", 3);
    catalogs.CatalogAVR = {av};
    catalogs.CatalogLNX = {lnx};
    catalogs.CatalogSOF = {sof};
    SelectionController& c = Controller();
    // Across the eight steps, repeatCopyInvalidated is expected 7 times and selectionChanged 8
    // times (checked after the loop).
    QSignalSpy repeat(&c, &SelectionController::repeatCopyInvalidated);
    QSignalSpy changed(&c, &SelectionController::selectionChanged);
    const qint64 base = NewDriveBytesEfi;
    EXPECT_EQ(Selected(), base);

    struct Step {
        SoftwarePtr entry;
        bool tick;
        qint64 selected; // above the base size
        qint64 toCopy;   // above the base size
        int avCount, lnxCount, sofCount;
        QByteArray charger;
    };
    // Trace: av gives +600/+600; lnx gives +700/+600, since it is installed; sof gives +703/+603.
    // Ticking av again changes nothing. Unticking av takes 600 from both, leaving 103/3. The
    // second untick of lnx changes nothing.
    const Step steps[] = {
        {av, true, 600 * MiB, 600 * MiB, 1, 0, 0, Listed(av, 600 * MiB)},
        {lnx, true, 700 * MiB, 600 * MiB, 1, 1, 0, Listed(av, 600 * MiB) + Listed(lnx, 100 * MiB)},
        {sof, true, 703 * MiB, 603 * MiB, 1, 1, 1,
         Listed(av, 600 * MiB) + Listed(lnx, 100 * MiB) + Listed(sof, 3 * MiB)},
        {av, true, 703 * MiB, 603 * MiB, 1, 1, 1, // ticked already: nothing twice
         Listed(av, 600 * MiB) + Listed(lnx, 100 * MiB) + Listed(sof, 3 * MiB)},
        {av, false, 103 * MiB, 3 * MiB, 0, 1, 1, Listed(lnx, 100 * MiB) + Listed(sof, 3 * MiB)},
        {lnx, false, 3 * MiB, 3 * MiB, 0, 0, 1, Listed(sof, 3 * MiB)},
        {lnx, false, 3 * MiB, 3 * MiB, 0, 0, 1, Listed(sof, 3 * MiB)},
        {sof, false, 0, 0, 0, 0, 0, ""},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        c.ItemChecked(s.entry, s.tick);
        EXPECT_EQ(c.IsSelected(s.entry->ID), s.tick);
        EXPECT_EQ(Selected(), base + s.selected);
        EXPECT_EQ(ToCopy(), base + s.toCopy);
        const TabCounts counts = c.Totals().Counts();
        EXPECT_EQ(counts.antivirus, s.avCount);
        EXPECT_EQ(counts.linuxCount, s.lnxCount);
        EXPECT_EQ(counts.software, s.sofCount);
        EXPECT_EQ(c.Totals().Count(), s.avCount + s.lnxCount + s.sofCount);
        // An empty selection is written as the self-closing "<ISOs />", not as an empty pair of
        // tags.
        EXPECT_EQ(Plain("charger.xml"),
                  s.charger.isEmpty() ? QByteArray("<ISOs />") : "<ISOs>" + s.charger + "</ISOs>");
    }
    EXPECT_EQ(repeat.size(), 7);
    EXPECT_EQ(changed.size(), 8);
    // The selection holds clones, never the rows' records.
    c.ItemChecked(av, true);
    // The one selected record has av's ID but a different address, so changes to av's row object
    // do not reach the selection's copy directly.
    ASSERT_EQ(c.SelectedSoftware().size(), 1);
    EXPECT_NE(c.SelectedSoftware()[0].get(), av.get());
    EXPECT_EQ(c.SelectedSoftware()[0]->ID, "av-1");
    EXPECT_TRUE(prompts->Calls().isEmpty());
}

// Unticking takes off what the tick put on, whatever the file did meanwhile.
TEST_F(SelectionFixture, UntickSubtractsWhatTheTickAdded)
{
    // After both ticks, a.iso grows to 900 MiB and b.iso is deleted. Unticking a still takes off
    // the 600 MiB counted at its tick, leaving 50 MiB. Unticking b takes its 50 MiB off although
    // the file is gone, leaving exactly the base.
    const SoftwarePtr a = Entry("a", "QEB_UTI.xml", "a.iso", 600);
    const SoftwarePtr b = Entry("b", "QEB_UTI.xml", "b.iso", 50);
    catalogs.CatalogUTI = {a, b};
    efi = false;
    SelectionController& c = Controller();
    c.ItemChecked(a, true);
    c.ItemChecked(b, true);
    QFile(Iso("a.iso")).resize(900 * MiB); // grew
    QFile::remove(Iso("b.iso"));           // gone
    c.ItemChecked(a, false);
    EXPECT_EQ(Selected(), NewDriveBytes + 50 * MiB);
    c.ItemChecked(b, false);
    EXPECT_EQ(Selected(), NewDriveBytes);
    EXPECT_EQ(ToCopy(), NewDriveBytes);
}

TEST_F(SelectionFixture, SizeBoxColourFollowsTheDrive)
{
    const SoftwarePtr a = Entry("a", "QEB_AVR.xml", "a.iso", 600);
    catalogs.CatalogAVR = {a};
    QTemporaryDir mount;
    // 300 MiB free on a drive without a build. The base alone is green, and the base plus 600 MiB
    // is red.
    ChooseDrive(mount, false, 300 * MiB);
    SelectionController& c = Controller();
    EXPECT_EQ(c.Spazio().colour, SpazioColour::Green);
    EXPECT_EQ(c.Spazio().caption, FormatSize(double(NewDriveBytesEfi)));
    c.ItemChecked(a, true);
    EXPECT_EQ(c.Spazio().colour, SpazioColour::Red);
    EXPECT_EQ(c.Spazio().caption, FormatSize(double(NewDriveBytesEfi + 600 * MiB)));
    c.ItemChecked(a, false);
    EXPECT_EQ(c.Spazio().colour, SpazioColour::Green);

    // The Extra files count for the caption and the space test.
    MakeFile("extra.bin", 280);
    // A file listed under [Extra] personal_files in extra.ini adds its 280 MiB to the caption, and
    // it turns the colour red even with nothing ticked.
    IniFile(Cfg("extra.ini")).WriteString("Extra", "personal_files", Iso("extra.bin"));
    EXPECT_EQ(c.Spazio().colour, SpazioColour::Red);
    EXPECT_EQ(c.Spazio().caption, FormatSize(double(NewDriveBytesEfi + 280 * MiB)));

    // Without a chosen drive the colour is Default whatever the size.
    drive.reset(); // "USB": no drive chosen
    c.ItemChecked(a, true);
    EXPECT_EQ(c.Spazio().colour, SpazioColour::Default);
}

TEST_F(SelectionFixture, PersistenceQuestionAndAnswer)
{
    const SoftwarePtr live = Entry("live", "QEB_LNX.xml", "live.iso", 100);
    live->CanPersist = true;
    const SoftwarePtr plain = Entry("plain", "QEB_LNX.xml", "plain.iso", 10);
    catalogs.CatalogLNX = {live, plain};
    SelectionController& c = Controller();
    const QString info = "ISO Name live selected,\nnow you can choose more ISOs or built your VELKO USB/ISO unit.\n"
                         "The operation will be carried out by pressing the relative button (USB or ISO icon) at "
                         "the right of GUI";
    struct Case {
        const char* what;
        bool itemOn;
        std::optional<bool> yes;       // the question's answer; nullopt: not asked
        std::optional<QString> answer; // what the dialog leaves in persistence.txt
        QString size;                  // PersistenceSize afterwards
        bool overwrite;
    };
    // The last line of the answer wins: "live|512|0" then "live|2048|1" gives size 2048 with
    // overwrite on. A size over the limit, or one carrying anything after the number, leaves no
    // size. Answering No, or having the item off, ignores the file's content because the dialog is
    // never opened.
    const Case cases[] = {
        {"yes, 1024", true, true, QString("live|1024|0\n"), "1024", false},
        {"yes, two lines", true, true, QString("live|512|0\nlive|2048|1\n"), "2048", true},
        {"yes, cleared", true, true, std::nullopt, "", false},
        {"yes, a size no build takes", true, true, QString("live|99999999|1\n"), "", false},
        {"yes, a size with a command", true, true, QString("live|512;reboot|1\n"), "", false},
        {"no", true, false, QString("live|1024|0\n"), "", false},
        {"item off", false, std::nullopt, QString("live|1024|0\n"), "", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        prompts->Clear();
        asked.clear();
        // Removed before each case so an earlier case's answer cannot be read again.
        QFile::remove(Cfg("persistence.txt"));
        persistenceOn = k.itemOn;
        persistenceAnswer = k.answer;
        if (k.yes)
            prompts->QueueConfirm(*k.yes);
        c.ItemChecked(live, true);
        const QList<ScriptedPrompts::Call> confirms = prompts->CallsOf("confirm");
        ASSERT_EQ(confirms.size(), k.yes ? 1 : 0);
        if (k.yes) {
            EXPECT_EQ(confirms[0].title, "Use persistence");
            EXPECT_EQ(confirms[0].text, "Do you want add persistence file to Name live?");
            EXPECT_EQ(prompts->Messages(), QStringList{info});
        } else {
            EXPECT_TRUE(prompts->Messages().isEmpty());
        }
        EXPECT_EQ(asked.size(), k.yes.value_or(false) ? 1 : 0);
        EXPECT_EQ(live->PersistenceSize, k.size);
        EXPECT_EQ(live->PersistenceOverwrite, k.overwrite);
        if (k.yes.value_or(false)) {
            // After a Yes the controller deletes persistence.txt once it has read it.
            EXPECT_FALSE(QFile::exists(Cfg("persistence.txt")));
        }
        // The size is in MiB: "1024" adds 1073741824 bytes to both totals.
        const qint64 persistence = k.size.isEmpty() ? 0 : k.size.toLongLong() * MiB;
        EXPECT_EQ(Selected(), NewDriveBytesEfi + 100 * MiB + persistence);
        EXPECT_EQ(ToCopy(), NewDriveBytesEfi + 100 * MiB + persistence);
        const QByteArray extra = k.size.isEmpty() ? QByteArray()
                                                  : " Persistence=\"" + k.size.toUtf8() + "\" Overwrite=\"" +
                                                        (k.overwrite ? "1" : "0") + "\"";
        EXPECT_EQ(Plain("charger.xml"), "<ISOs>" + Listed(live, 100 * MiB, extra) + "</ISOs>");
        ASSERT_EQ(c.SelectedSoftware().size(), 1);
        EXPECT_EQ(c.SelectedSoftware()[0]->PersistenceSize, k.size);

        // Unticking clears the size and takes it off again.
        c.ItemChecked(live, false);
        // Unticking clears the size on the row's record and takes both the file and the
        // persistence off the totals.
        EXPECT_TRUE(live->PersistenceSize.isEmpty());
        EXPECT_EQ(Selected(), NewDriveBytesEfi);
        EXPECT_EQ(ToCopy(), NewDriveBytesEfi);
    }
    // An entry without persistence is never asked.
    persistenceOn = true;
    prompts->Clear();
    c.ItemChecked(plain, true);
    EXPECT_TRUE(prompts->Calls().isEmpty());
}

TEST_F(SelectionFixture, UnboundTicksOfferTheDownloadOrSayWhy)
{
    const SoftwarePtr linked = Entry("linked", "QEB_UTI.xml");
    linked->LinkDownload = "http://127.0.0.1:9/linked.iso";
    const SoftwarePtr avr = Entry("avr", "QEB_AVR.xml");
    const SoftwarePtr win = Entry("win", WindowsCatalogName);
    const SoftwarePtr sof = Entry("sof", "QEB_SOF.xml");
    const SoftwarePtr none = Entry("none", "");
    catalogs.CatalogUTI = {linked};
    SelectionController& c = Controller();
    QSignalSpy report(&c, &SelectionController::reportLine);
    struct Case {
        SoftwarePtr entry;
        QStringList messages;
    };
    // An entry with LinkDownload is offered to the download, with no message. AVR and Windows
    // entries are told to bind a file, and Windows adds a line of its own. A SOF entry gets "ISO
    // NOT IMPORTED". An entry with no catalog gets nothing. None of them becomes selected.
    const Case cases[] = {
        {linked, {}},
        {linked, {}},
        {avr, {"Name avr --> ISO ISO NOT ASSIGNED\nPlease select or download your ISO"}},
        {win,
         {"Name win --> ISO ISO NOT ASSIGNED\nPlease select or download your ISO\n\n"
          "Microsoft software aren't redistributable"}},
        {sof, {"ISO NOT IMPORTED"}},
        {none, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entry->ID.toStdString());
        prompts->Clear();
        c.ItemChecked(k.entry, true);
        EXPECT_FALSE(c.IsSelected(k.entry->ID));
        EXPECT_EQ(prompts->Messages(), k.messages);
    }
    EXPECT_EQ(Selected(), NewDriveBytesEfi);
    // Each tick of the linked entry is offered to the download queue, which
    // asks first; the queue itself decides whether it is queued already.
    EXPECT_EQ(downloadOffers, QStringList({"linked:ask", "linked:ask"}));
    // The controller itself writes no download list and reports no line; queueing belongs to
    // downloadColumnClick.
    EXPECT_FALSE(QFileInfo::exists(Cfg("d_list.xml")));
    EXPECT_EQ(report.size(), 0);
}

TEST_F(SelectionFixture, WindowsGateTable)
{
    // A fixture Windows catalog: two installers, a second-stage PE, another kind.
    const SoftwarePtr inst1 = Entry("w-inst-1", WindowsCatalogName, "w1.iso", 5);
    const SoftwarePtr inst2 = Entry("w-inst-2", WindowsCatalogName, "w2.iso", 5);
    const SoftwarePtr pe2 = Entry("w-pe2", WindowsCatalogName, "pe.iso", 5);
    const SoftwarePtr other = Entry("w-other", WindowsCatalogName, "o.iso", 5);
    inst1->Derivata = inst2->Derivata = "Windows_installer_DER";
    pe2->Derivata = "WindowsPE_2_DER";
    other->Derivata = "Windows_7_DER";
    catalogs.CatalogWIN = {inst1, inst2, pe2, other};
    SelectionController& c = Controller();

    struct Case {
        const char* what;
        QList<SoftwarePtr> ticked; // ticked before
        SoftwarePtr installed;     // on the chosen drive
        bool tivanel;
        SoftwarePtr entry;
        bool messages;
        bool taken;
        QString message;
    };
    const QString installerLimit = "Only one ISO of Windows Installer/PE without Tivanel";
    const Case cases[] = {
        {"first installer", {}, nullptr, false, inst1, true, true, {}},
        {"second installer", {inst1}, nullptr, false, inst2, true, false, installerLimit},
        {"second installer, silent", {inst1}, nullptr, false, inst2, false, false, {}},
        {"PE after an installer",
         {inst1},
         nullptr,
         false,
         pe2,
         true,
         false,
         "Only one ISO of Windows PE/Installer without Tivanel"},
        {"installer after a PE", {pe2}, nullptr, false, inst1, true, false, installerLimit},
        {"installer with one on the drive", {}, inst2, false, inst1, true, false, installerLimit},
        {"with Tivanel", {inst1}, inst2, true, pe2, true, true, {}},
        {"another kind", {inst1}, pe2, false, other, true, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Before each case every Windows entry is unticked with messages on, and only k.installed
        // is marked as on the drive.
        for (const SoftwarePtr& e : catalogs.CatalogWIN) {
            c.WinVerifyCheck(e, false, true);
            e->Installed = e == k.installed;
        }
        // Tivanel is on while the earlier ticks are replayed so they pass, then it is set to the
        // case's value before the tick under test.
        tivanel = true; // what stands ticked gets there whatever the gate says
        for (const SoftwarePtr& e : k.ticked)
            c.WinVerifyCheck(e, true, true);
        tivanel = k.tivanel;
        prompts->Clear();
        c.WinVerifyCheck(k.entry, true, k.messages);
        EXPECT_EQ(c.IsSelected(k.entry->ID), k.taken);
        // With messages off a blocked tick is silent; "second installer, silent" is blocked but
        // shows no text.
        EXPECT_EQ(prompts->Messages(), k.message.isEmpty() ? QStringList{} : QStringList{k.message});
        // The Windows tab count is the replayed ticks plus one if the tested tick passed, e.g. 1
        // for "second installer" and 2 for "with Tivanel".
        EXPECT_EQ(c.Totals().Counts().windows, int(k.ticked.size()) + (k.taken ? 1 : 0));
    }
    // Unticking always passes the gate.
    c.WinVerifyCheck(inst1, false, true);
    EXPECT_FALSE(c.IsSelected(inst1->ID));
}

TEST_F(SelectionFixture, EfiSwitchMovesBothTotalsNeverBelowZero)
{
    const SoftwarePtr a = Entry("a", "QEB_AVR.xml", "a.iso", 10);
    catalogs.CatalogAVR = {a};
    SelectionController& c = Controller();
    c.LoadSelectionList(Cfg("charger.xml"));
    c.ItemChecked(a, true);
    // Switching EFI off moves both totals from the NewDriveBytesEfi base to the NewDriveBytes
    // base; the 10 MiB file stays.
    c.EfiMenuSwitched(false);
    EXPECT_EQ(Selected(), NewDriveBytes + 10 * MiB);
    EXPECT_EQ(ToCopy(), NewDriveBytes + 10 * MiB);
    c.EfiMenuSwitched(true);
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 10 * MiB);
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi + 10 * MiB);

    // A drive that already holds a build: the base is not in BytesToCopy.
    QTemporaryDir mount;
    // After choosing a build drive, reloading the list recomputes the totals; ToCopy loses the
    // base, and a later EFI switch moves only Selected.
    ChooseDrive(mount, true);
    c.LoadSelectionList(Cfg("charger.xml"));
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 10 * MiB);
    EXPECT_EQ(ToCopy(), 10 * MiB);
    c.EfiMenuSwitched(false);
    EXPECT_EQ(Selected(), NewDriveBytes + 10 * MiB);
    EXPECT_EQ(ToCopy(), 10 * MiB);

    // Switching off twice in a row (base counted) stops at 0.
    drive.reset();
    // No drive, efi off, and a list that names nothing give the NewDriveBytes base. Switching off
    // again subtracts once more, but both totals stop at 0 instead of going negative. Switching on
    // then adds EfiMenuBytes to ToCopy.
    efi = false;
    c.LoadSelectionList(Cfg("none.xml"));
    c.EfiMenuSwitched(false);
    EXPECT_EQ(ToCopy(), 0);
    EXPECT_EQ(Selected(), 0);
    c.EfiMenuSwitched(true);
    EXPECT_EQ(ToCopy(), EfiMenuBytes);
}

TEST_F(SelectionFixture, LoadSelectionListRestoresByIdentifier)
{
    const SoftwarePtr av = Entry("av-1", "QEB_AVR.xml", "av.iso", 600);
    // Two entries of one name: the list names the second.
    const SoftwarePtr twinA = Entry("ut-a", "QEB_UTI.xml", "ta.iso", 10);
    const SoftwarePtr twinB = Entry("ut-b", "QEB_UTI.xml", "tb.iso", 20);
    twinA->Name = twinB->Name = "Same name";
    const SoftwarePtr renamed = Entry("lnx-1", "QEB_LNX.xml", "l.iso", 100);
    renamed->Name = "A name of the user's";
    renamed->Installed = true;
    const SoftwarePtr gone = Entry("lnx-gone", "QEB_LNX.xml", "g.iso", 1);
    QFile::remove(Iso("g.iso"));
    const SoftwarePtr win = Entry("w-1", WindowsCatalogName, "w.iso", 5);
    catalogs.CatalogAVR = {av};
    catalogs.CatalogUTI = {twinA, twinB};
    catalogs.CatalogLNX = {renamed, gone};
    catalogs.CatalogWIN = {win};

    // The list holds six rows. "unknown" matches no entry, and lnx-gone's file was deleted, so
    // both are skipped. ut-b is taken by ID although it shares its name with ut-a, and lnx-1 is
    // taken although its name changed. The persistence size of w-1 is over the limit, so it is
    // dropped.
    const QByteArray charger = "<ISOs>\n<software ID=\"av-1\" QEB_XML=\"QEB_AVR.xml\" size=\"1\" />\n"
                               "<software ID=\"unknown\" QEB_XML=\"QEB_AVR.xml\" size=\"1\" />\n"
                               "<software ID=\"ut-b\" QEB_XML=\"QEB_UTI.xml\" size=\"1\" />\n"
                               "<software ID=\"lnx-1\" QEB_XML=\"QEB_LNX.xml\" size=\"1\" Persistence=\"1024\" "
                               "Overwrite=\"1\" />\n"
                               "<software ID=\"lnx-gone\" QEB_XML=\"QEB_LNX.xml\" size=\"1\" />\n"
                               "<software ID=\"w-1\" QEB_XML=\"QEB_WIN.xml\" size=\"1\" Persistence=\"9999999\" "
                               "Overwrite=\"1\" />\n</ISOs>\n";
    SaveCipheredXml(Cfg("charger.xml"), XmlDeclaration + "\n" + charger, SelectionKey);
    const ino_t before = Inode(Cfg("charger.xml"));
    SelectionController& c = Controller();
    c.LoadSelectionList(Cfg("charger.xml"));
    // Loading charger.xml itself must not rewrite it; an unchanged inode shows the file was not
    // replaced.
    EXPECT_EQ(Inode(Cfg("charger.xml")), before); // its own file is not written
    QStringList ids;
    for (const SoftwarePtr& s : c.SelectedSoftware())
        ids << s->ID;
    EXPECT_EQ(ids, QStringList({"av-1", "ut-b", "lnx-1", "w-1"}));
    EXPECT_EQ(renamed->PersistenceSize, "1024");
    EXPECT_TRUE(renamed->PersistenceOverwrite);
    EXPECT_TRUE(win->PersistenceSize.isEmpty()); // a size no build takes is dropped
    // The files are 600 + 20 + 100 + 5 = 725 MiB, plus 1024 MiB of persistence for lnx-1, which
    // add up to 1749 MiB above the base.
    const qint64 files = (600 + 20 + 100 + 5) * MiB + 1024 * MiB;
    EXPECT_EQ(Selected(), NewDriveBytesEfi + files);
    // Restoring clears Installed, so lnx-1's 100 MiB counts in ToCopy too.
    EXPECT_FALSE(renamed->Installed); // every restored entry counts to copy
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi + files);
    const TabCounts counts = c.Totals().Counts();
    EXPECT_EQ(counts.antivirus, 1);
    EXPECT_EQ(counts.utility, 1);
    EXPECT_EQ(counts.linuxCount, 1);
    EXPECT_EQ(counts.windows, 1);
    EXPECT_TRUE(prompts->Calls().isEmpty());

    // Without [USB] Persistence the sizes stay behind.
    restorePersistence = false;
    // With restorePersistence off, the reload leaves lnx-1 without a size.
    c.LoadSelectionList(Cfg("charger.xml"));
    EXPECT_TRUE(renamed->PersistenceSize.isEmpty());

    // A drive that holds a build: the sizes without the base.
    QTemporaryDir mount;
    ChooseDrive(mount, true);
    c.LoadSelectionList(Cfg("charger.xml"));
    // restorePersistence is still off and the drive holds a build, so ToCopy is just the 725 MiB
    // of files, with no base and no persistence.
    EXPECT_EQ(ToCopy(), (600 + 20 + 100 + 5) * MiB);
    EXPECT_EQ(Selected(), NewDriveBytesEfi + (600 + 20 + 100 + 5) * MiB);
}

TEST_F(SelectionFixture, LoadingASavedListAddsToCharger)
{
    const SoftwarePtr a = Entry("a", "QEB_AVR.xml", "a.iso", 7);
    const SoftwarePtr b = Entry("b", "QEB_EXT.xml", "b.iso", 3);
    catalogs.CatalogAVR = {a};
    catalogs.CatalogEXT = {b};
    SelectionController& c = Controller();
    c.ItemChecked(a, true);
    // A saved selection: IDs and persistence only.
    SaveCipheredXml(Cfg("selected.xml"),
                    XmlDeclaration + "\n<ISOs>\n<software ID=\"b\" Persistence=\"300\" Overwrite=\"0\" />\n</ISOs>\n",
                    SelectionKey);
    // The saved list replaces the selection, so a is no longer selected. Yet charger.xml keeps a's
    // row and gains b's row with its size and persistence. Selected is b's 3 MiB plus 300 MiB of
    // persistence.
    c.LoadSelectionList(Cfg("selected.xml"));
    EXPECT_FALSE(c.IsSelected("a"));
    EXPECT_TRUE(c.IsSelected("b"));
    EXPECT_EQ(c.Totals().Counts().extra, 1);
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 303 * MiB);
    EXPECT_EQ(Plain("charger.xml"),
              "<ISOs>" + Listed(a, 7 * MiB) + Listed(b, 3 * MiB, " Persistence=\"300\" Overwrite=\"0\"") + "</ISOs>");

    // Saving the selection writes IDs and persistence only.
    EXPECT_TRUE(c.SaveSelectionList(Cfg("saved.xml")));
    // A saved list holds only IDs and persistence, without QEB_XML or size.
    EXPECT_EQ(Plain("saved.xml"), "<ISOs><software ID=\"b\" Persistence=\"300\" Overwrite=\"0\" /></ISOs>");
}

TEST_F(SelectionFixture, AListThatDoesNotDecipherChangesNothing)
{
    const SoftwarePtr a = Entry("a", "QEB_AVR.xml", "a.iso", 7);
    catalogs.CatalogAVR = {a};
    SelectionController& c = Controller();
    c.ItemChecked(a, true);
    const QByteArray good = ReadWholeFile(Cfg("charger.xml"));
    SaveCipheredXml(Cfg("foreign.xml"), XmlDeclaration + "\n<ISOs>\n<software ID=\"a\" />\n</ISOs>\n",
                    "SomebodyElsesKey");
    const QByteArray foreign = ReadWholeFile(Cfg("foreign.xml"));
    // The list was enciphered under another key. Loading it keeps the selection and totals, shows
    // one message naming the file, and leaves the file's bytes as they were.
    c.LoadSelectionList(Cfg("foreign.xml"));
    EXPECT_TRUE(c.IsSelected("a"));
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 7 * MiB);
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("foreign.xml")) << prompts->Messages()[0].toStdString();
    EXPECT_EQ(ReadWholeFile(Cfg("foreign.xml")), foreign);

    // A damaged charger.xml: a tick does not take, the file stays.
    WriteWholeFile(Cfg("charger.xml"), "not a list\n");
    const SoftwarePtr b = Entry("b", "QEB_AVR.xml", "b.iso", 1);
    prompts->Clear();
    // charger.xml cannot be read, so the tick of b is refused with one message, and the damaged
    // file is not overwritten.
    c.ItemChecked(b, true);
    EXPECT_FALSE(c.IsSelected("b"));
    EXPECT_EQ(prompts->Messages().size(), 1);
    EXPECT_EQ(ReadWholeFile(Cfg("charger.xml")), "not a list\n");
    // Puts the good charger.xml back.
    WriteWholeFile(Cfg("charger.xml"), good);
}

TEST_F(SelectionFixture, BindingByDialog)
{
    const SoftwarePtr e = Entry("ubuntu", "QEB_LNX.xml", {}, 0, "ubuntu-*.iso");
    catalogs.CatalogLNX = {e};
    MakeFile("ubuntu-22.04.iso", 600);
    MakeFile("other.iso", 800);
    MakeFile("ubuntu-empty.iso", 0);
    SelectionController& c = Controller();
    QSignalSpy rows(&c, &SelectionController::entryChanged);

    // A name that fits: no question.
    prompts->QueueFile(Iso("ubuntu-22.04.iso"));
    // A chosen name that fits the pattern is bound without a question. The dialog opens on the
    // pattern in the ISO folder, with the pattern filter first and *.iso last. IsoVersion takes
    // the entry's Version, 1.0.
    c.setISOfolder(e);
    ASSERT_EQ(prompts->CallsOf("chooseFile").size(), 1);
    const ScriptedPrompts::Call open = prompts->CallsOf("chooseFile")[0];
    EXPECT_EQ(open.title, "Open file ubuntu-*.iso");
    EXPECT_EQ(open.text, Iso("ubuntu-*.iso"));
    EXPECT_EQ(open.filters, QStringList({"Disk Image (ubuntu-*.iso)", "Disk Image (*.iso)"}));
    EXPECT_TRUE(prompts->CallsOf("confirm").isEmpty());
    EXPECT_EQ(e->IsoFileName, "ubuntu-22.04.iso");
    EXPECT_EQ(e->IsoPath, Iso(QString()));
    EXPECT_EQ(e->IsoVersion, "1.0");
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(Plain("iso_loaded.xml"), "<ISOs><software ID=\"ubuntu\"><nameIso>ubuntu-22.04.iso</nameIso><pathIso>" +
                                           Iso(QString()).toUtf8() +
                                           "</pathIso><version>1.0</version></software></ISOs>");

    // Ticked, then bound to an 800 MiB file of another name: asked, both
    // totals move by 200 MiB, the clone follows.
    c.ItemChecked(e, true);
    // Rebinding a ticked entry to a name outside the pattern asks first. The filters now add the
    // current file's name second. Going from 600 to 800 MiB moves both totals by 200 MiB, and the
    // selected copy takes the new name.
    prompts->Clear();
    prompts->QueueFile(Iso("other.iso"));
    prompts->QueueConfirm(true);
    c.setISOfolder(e);
    ASSERT_EQ(prompts->CallsOf("confirm").size(), 1);
    EXPECT_EQ(prompts->CallsOf("confirm")[0].title, "Confirmation choice");
    EXPECT_EQ(prompts->CallsOf("confirm")[0].text, "Are you sure you want to choose other.iso ?");
    EXPECT_EQ(prompts->CallsOf("chooseFile")[0].text, Iso("ubuntu-*.iso"));
    EXPECT_EQ(prompts->CallsOf("chooseFile")[0].filters,
              QStringList({"Disk Image (ubuntu-*.iso)", "Disk Image (ubuntu-22.04.iso)", "Disk Image (*.iso)"}));
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 800 * MiB);
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi + 800 * MiB);
    EXPECT_EQ(c.SelectedSoftware()[0]->IsoFileName, "other.iso");

    // The same file again: record and file unchanged, the row refreshed.
    const QByteArray loaded = ReadWholeFile(Cfg("iso_loaded.xml"));
    // Choosing the file already bound keeps the record and iso_loaded.xml byte for byte, but
    // entryChanged still fires once.
    prompts->Clear();
    prompts->QueueFile(Iso("other.iso"));
    prompts->QueueConfirm(true);
    const int before = int(rows.size());
    c.setISOfolder(e);
    EXPECT_EQ(ReadWholeFile(Cfg("iso_loaded.xml")), loaded);
    EXPECT_EQ(rows.size(), before + 1);

    // Another name answered No, and a cancelled dialog: nothing.
    MakeFile("x.iso", 1);
    // The second call has no file queued, so the dialog counts as cancelled. Together with the No
    // answer, nothing is bound and nothing is written.
    prompts->Clear();
    prompts->QueueFile(Iso("x.iso"));
    prompts->QueueConfirm(false);
    c.setISOfolder(e);
    c.setISOfolder(e); // cancelled
    EXPECT_EQ(prompts->CallsOf("chooseFile").size(), 2);
    EXPECT_EQ(prompts->CallsOf("confirm").size(), 1);
    EXPECT_EQ(e->IsoFileName, "other.iso");
    EXPECT_EQ(ReadWholeFile(Cfg("iso_loaded.xml")), loaded);

    // A file of size 0: bound, the row refreshed, and the user told.
    prompts->Clear();
    // A zero-byte file is bound and the row refreshed with one message, and the ticked entry now
    // adds 0 to Selected.
    prompts->QueueFile(Iso("ubuntu-empty.iso"));
    const int beforeEmpty = int(rows.size());
    c.setISOfolder(e);
    EXPECT_EQ(e->IsoFileName, "ubuntu-empty.iso");
    EXPECT_EQ(rows.size(), beforeEmpty + 1);
    EXPECT_EQ(prompts->Messages(), QStringList{"Unknown Size  0,00 Kb"});
    EXPECT_EQ(Selected(), NewDriveBytesEfi);

    // Unticking after all that leaves the base exactly.
    c.ItemChecked(e, false);
    // After a 600, an 800, a 0-byte and an unchanged binding, the untick still leaves exactly the
    // base.
    EXPECT_EQ(Selected(), NewDriveBytesEfi);
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi);
}

TEST_F(SelectionFixture, UsefulSoftwareDialogFilters)
{
    struct Case {
        const char* nameIso;
        QString first;
    };
    // The first filter follows the pattern's extension: .exe and any other extension give the
    // executable filter, .iso gives a disk-image filter and .img the image one. There are always
    // four filters, one of them "File (*)".
    for (const Case& k : {Case{"tool*.exe", "Executable (*.exe)"}, Case{"disk*.iso", "Disk image (*.iso)"},
                          Case{"disk*.img", "Disk Image (*.img)"}, Case{"notes*.txt", "Executable (*.exe)"}}) {
        const SoftwarePtr e = Entry("sof", "QEB_SOF_my.xml", {}, 0, k.nameIso);
        prompts->Clear();
        Controller().setISOfolder(e);
        ASSERT_EQ(prompts->CallsOf("chooseFile").size(), 1);
        const QStringList filters = prompts->CallsOf("chooseFile")[0].filters;
        EXPECT_EQ(filters.size(), 4);
        EXPECT_EQ(filters.value(0), k.first) << k.nameIso;
        EXPECT_TRUE(filters.contains("File (*)"));
    }
}

TEST_F(SelectionFixture, DropsBindMatchingImagesOnly)
{
    const SoftwarePtr avr = Entry("kav", "QEB_AVR.xml", {}, 0, "kav_rescue*");
    const SoftwarePtr lnx = Entry("deb", "QEB_LNX.xml", "debian-old.iso", 600, "debian*.iso");
    const SoftwarePtr lnx2 = Entry("deb2", "QEB_LNX.xml", {}, 0, "debian*.iso");
    catalogs.CatalogAVR = {avr};
    catalogs.CatalogLNX = {lnx, lnx2};
    SelectionController& c = Controller();
    c.ItemChecked(lnx, true);
    QSignalSpy rows(&c, &SelectionController::entryChanged);
    const QString upper = MakeFile("kav_rescue.ISO", 1);
    const QString unmatched = MakeFile("unknown.iso", 1);
    const QString debian = MakeFile("debian-12.iso", 800);
    const QString kav = MakeFile("kav_rescue_18.img", 2);
    QDir().mkpath(Iso("folder.iso"));
    prompts->QueueConfirm(true);
    prompts->QueueConfirm(true);
    // In order: an upper-case .ISO fails the format check, and unknown.iso fits no entry and is
    // skipped silently. debian-12.iso fits deb, which is already bound, so the question is
    // "change". The URL and the folder fail. kav_rescue_18.img fits kav, which is unbound, so the
    // question is "add".
    c.DropUrls({QUrl::fromLocalFile(upper), QUrl::fromLocalFile(unmatched), QUrl::fromLocalFile(debian),
                QUrl("http://127.0.0.1/x.iso"), QUrl::fromLocalFile(Iso("folder.iso")), QUrl::fromLocalFile(kav)});
    EXPECT_EQ(prompts->Messages(),
              QStringList({"Incorrect file format: " + upper, "Incorrect file format: http://127.0.0.1/x.iso",
                           "Incorrect file format: " + Iso("folder.iso")}));
    const QList<ScriptedPrompts::Call> asked = prompts->CallsOf("confirm");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].title, "Path ISO");
    EXPECT_EQ(asked[0].text, "Do you want change ISO of Name deb ?");
    EXPECT_EQ(asked[1].text, "Do you want add ISO of Name kav ?");
    EXPECT_EQ(avr->IsoFileName, "kav_rescue_18.img");
    EXPECT_EQ(lnx->IsoFileName, "debian-12.iso");
    // deb comes first among the entries whose pattern fits, so deb2 stays unbound.
    EXPECT_TRUE(lnx2->IsoFileName.isEmpty()); // the first entry that fits takes it
    EXPECT_EQ(rows.size(), 2);
    // The drop moves both totals of the ticked entry.
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 800 * MiB);
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi + 800 * MiB);
    EXPECT_EQ(c.SelectedSoftware()[0]->IsoFileName, "debian-12.iso");
    const QList<IsoListItem> none = ReadIsoList(Cfg("iso_loaded.xml"), {SelectionKey});
    // iso_loaded.xml gets one record per bound drop, in drop order: deb, then kav.
    ASSERT_EQ(none.size(), 2);
    EXPECT_EQ(none[0].id, "deb");
    EXPECT_EQ(none[1].id, "kav");

    // Dropping the bound file again asks, and changes nothing.
    prompts->Clear();
    prompts->QueueConfirm(true);
    // Dropping the file that is already bound asks once but sends no entryChanged.
    c.FormDropFiles({debian});
    EXPECT_EQ(prompts->CallsOf("confirm").size(), 1);
    EXPECT_EQ(rows.size(), 2);
}

TEST_F(SelectionFixture, RemoveIsoPathUnticksAndUnbinds)
{
    const SoftwarePtr e = Entry("lnx", "QEB_LNX.xml", "l.iso", 40);
    const SoftwarePtr named = Entry("named", "QEB_LNX.xml", "n.iso", 4);
    catalogs.CatalogLNX = {e, named};
    SelectionController& c = Controller();
    SaveCipheredXml(Cfg("iso_loaded.xml"),
                    XmlDeclaration + "\n<ISOs>\n<software ID=\"lnx\">\n<nameIso>l.iso</nameIso>\n<pathIso>" +
                        Iso(QString()).toUtf8() +
                        "</pathIso>\n<version>0.9</version>\n</software>\n"
                        "<software ID=\"named\">\n<name>Mine</name>\n<nameIso>n.iso</nameIso>\n<pathIso>/x/</pathIso>\n"
                        "<version>1</version>\n</software>\n</ISOs>\n",
                    SelectionKey);
    c.ItemChecked(e, true);
    QSignalSpy rows(&c, &SelectionController::entryChanged);
    // Removing the path unticks lnx and clears its file name and version, so both totals fall back
    // to the base and charger.xml is empty.
    c.removeISOfolder(e);
    EXPECT_FALSE(c.IsSelected("lnx"));
    EXPECT_FALSE(e->IsBound());
    EXPECT_TRUE(e->IsoFileName.isEmpty());
    EXPECT_TRUE(e->IsoVersion.isEmpty());
    EXPECT_EQ(Selected(), NewDriveBytesEfi);
    EXPECT_EQ(Plain("charger.xml"), "<ISOs />");
    c.removeISOfolder(named);
    // lnx's record is removed entirely. named's record carries its own <name>, so it stays with
    // empty nameIso, pathIso and version tags.
    EXPECT_EQ(Plain("iso_loaded.xml"),
              "<ISOs><software ID=\"named\"><name>Mine</name><nameIso /><pathIso /><version /></software></ISOs>");
    EXPECT_EQ(rows.size(), 2);

    // An iso_loaded.xml that does not decipher: the binding stays, the user is told.
    const SoftwarePtr kept = Entry("kept", "QEB_LNX.xml", "k.iso", 1);
    // When iso_loaded.xml cannot be deciphered, removal keeps the binding and binding by dialog
    // fails; each shows one message, two in all.
    WriteWholeFile(Cfg("iso_loaded.xml"), "garbage\n");
    c.removeISOfolder(kept);
    EXPECT_TRUE(kept->IsBound());
    EXPECT_EQ(ReadWholeFile(Cfg("iso_loaded.xml")), "garbage\n");
    prompts->QueueFile(Iso("l.iso"));
    const SoftwarePtr fresh = Entry("fresh", "QEB_LNX.xml", {}, 0, "l*.iso");
    c.setISOfolder(fresh);
    EXPECT_FALSE(fresh->IsBound());
    EXPECT_EQ(prompts->Messages().size(), 2);
}

TEST_F(SelectionFixture, RenameReadsTheEntryBackIntoRowAndClone)
{
    const SoftwarePtr e = Entry("lnx", "QEB_LNX.xml", "l.iso", 4);
    catalogs.CatalogLNX = {e};
    SelectionController& c = Controller();
    c.ItemChecked(e, true);
    // What the rename dialog leaves in iso_loaded.xml.
    SaveCipheredXml(Cfg("iso_loaded.xml"),
                    XmlDeclaration +
                        "\n<ISOs>\n<software ID=\"lnx\">\n<name>My Linux</name>\n<nameIso>l.iso</nameIso>\n"
                        "<pathIso>" +
                        Iso(QString()).toUtf8() +
                        "</pathIso>\n<version>1.0</version>\n"
                        "<TextHelp>Mine</TextHelp>\n</software>\n</ISOs>\n",
                    SelectionKey);
    QSignalSpy rows(&c, &SelectionController::entryChanged);
    // setISOname reads the entry's record back from iso_loaded.xml into both the row and the
    // selected copy. One entryChanged fires and the totals stay the same.
    c.setISOname(e);
    EXPECT_EQ(e->Name, "My Linux");
    EXPECT_EQ(e->TextHelp, "Mine");
    EXPECT_EQ(c.SelectedSoftware()[0]->Name, "My Linux");
    EXPECT_EQ(rows.size(), 1);
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 4 * MiB);

    // A file that does not read: said, and nothing changes.
    WriteWholeFile(Cfg("iso_loaded.xml"), "garbage\n");
    // With an unreadable file, neither the row nor the copy is touched, and the one message names
    // iso_loaded.xml.
    e->Name = "Other";
    c.setISOname(e);
    EXPECT_EQ(e->Name, "Other");
    EXPECT_EQ(c.SelectedSoftware()[0]->Name, "My Linux");
    ASSERT_EQ(prompts->Messages().size(), 1);
    EXPECT_TRUE(prompts->Messages()[0].contains("iso_loaded.xml"));
}

// A drive read afterwards decides what is still to copy: what it holds is not.
TEST_F(SelectionFixture, DriveLoadedCountsWhatTheDriveLacks)
{
    // b carries 512 MiB of persistence. With the build drive holding a, ToCopy is 20 + 512 MiB and
    // no base; holding both gives 0; no build and nothing on it gives the base + 30 + 512 MiB.
    const SoftwarePtr a = Entry("a", "QEB_AVR.xml", "a.iso", 10);
    const SoftwarePtr b = Entry("b", "QEB_LNX.xml", "b.iso", 20);
    b->PersistenceSize = "512";
    catalogs.CatalogAVR = {a};
    catalogs.CatalogLNX = {b};
    SelectionController& c = Controller();
    c.ItemChecked(a, true);
    c.ItemChecked(b, true);
    c.DriveLoaded({"a"}, true);
    EXPECT_EQ(ToCopy(), 20 * MiB + 512 * MiB);
    c.DriveLoaded({"a", "b"}, true);
    EXPECT_EQ(ToCopy(), 0);
    c.DriveLoaded({}, false);
    EXPECT_EQ(ToCopy(), NewDriveBytesEfi + 30 * MiB + 512 * MiB);
    // An untick after the drive was read takes off only what it counted.
    c.DriveLoaded({"a"}, true);
    // a counted 0 in ToCopy after the drive was read, so its untick leaves ToCopy at 532 MiB,
    // while Selected loses its 10 MiB.
    c.ItemChecked(a, false);
    EXPECT_EQ(ToCopy(), 20 * MiB + 512 * MiB);
    EXPECT_EQ(Selected(), NewDriveBytesEfi + 20 * MiB + 512 * MiB);
}
