// The build's rules that need no window: which drive a repeat copy may go
// to, what a build leaves to copy again, how the selection splits.
#include "core/ini.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection_report.h"
#include "catalog_entries.h"
#include "testutil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// A drive counts as the same as the last target only when both its size and its UUID match, the
// UUID compared without regard to case. A changed size or UUID alone allows a repeat copy, and a
// direct extraction always forces a full build.
TEST(BuildRules, RepeatCopyTellsDrivesApartBySizeAndUuid)
{
    USB_info stick;
    stick.TotalBytes = 8000000000;
    stick.Uuid = "ABCD-1234";
    struct Case {
        const char* name;
        RepeatCopyTarget last;
        qint64 total;
        QString uuid;
        bool direct;
        RepeatChoice want;
    };
    // An empty target, with no size and no UUID, stands for no staging tree yet. It leads to a
    // full build even though the drive matches nothing.
    const QList<Case> cases = {
        {"no staging tree yet", {}, 8000000000, "ABCD-1234", false, RepeatChoice::FullBuild},
        {"direct extraction", {8000000000, "ABCD-1234"}, 4000000000, "FFFF-0000", true, RepeatChoice::FullBuild},
        {"the same drive", {8000000000, "ABCD-1234"}, 8000000000, "ABCD-1234", false, RepeatChoice::AskChangeDevice},
        {"the same drive, UUID in other case",
         {8000000000, "abcd-1234"},
         8000000000,
         "ABCD-1234",
         false,
         RepeatChoice::AskChangeDevice},
        {"another stick of the same model",
         {8000000000, "ABCD-1234"},
         8000000000,
         "FFFF-0000",
         false,
         RepeatChoice::RepeatCopy},
        {"another size", {8000000000, "ABCD-1234"}, 16000000000, "ABCD-1234", false, RepeatChoice::RepeatCopy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        USB_info d;
        d.TotalBytes = c.total;
        d.Uuid = c.uuid;
        // Each case builds a fresh drive from its own size and UUID, so no case sees another's
        // values.
        EXPECT_EQ(ChooseRepeat(c.last, d, c.direct), c.want);
    }
}

// Only a successful full staging build or repeat copy records the stick's size and UUID. A failed
// repeat copy keeps the previous target, and every other outcome clears it, even a successful
// direct or ISO build.
TEST(BuildRules, OnlyAGoodStagingBuildLeavesATreeToCopy)
{
    USB_info stick;
    stick.TotalBytes = 8000000000;
    stick.Uuid = "ABCD-1234";
    // The previous target's values differ from the stick's. This makes a kept target tell apart
    // from a newly recorded one.
    const RepeatCopyTarget before{4000000000, "OLD-0001"};
    struct Case {
        const char* name;
        BuildKind kind;
        bool success;
        RepeatCopyTarget want;
    };
    const QList<Case> cases = {
        {"full build ok", BuildKind::FullStaging, true, {8000000000, "ABCD-1234"}},
        {"full build failed: a broken tree", BuildKind::FullStaging, false, {}},
        {"repeat copy ok", BuildKind::RepeatCopy, true, {8000000000, "ABCD-1234"}},
        {"repeat copy failed: the tree is as it was", BuildKind::RepeatCopy, false, before},
        {"direct build", BuildKind::Direct, true, {}},
        {"ISO job overwrote the staging folder", BuildKind::Iso, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RepeatCopyTarget got = RepeatTargetAfter(c.kind, c.success, before, stick);
        EXPECT_EQ(got.Size, c.want.Size);
        EXPECT_EQ(got.Uuid, c.want.Uuid);
    }
}

TEST(BuildRules, SplitByIsoIniAndKind)
{
    QTemporaryDir d;
    // Only an entry whose value equals the refusal letter is refused. Under NotUSB with refusal i,
    // lnx-1 (value i) is refused, while lnx-2 (value u) still goes to the ISO list.
    WriteWholeFile(d.path() + "/ISO.ini", "[NotUSB]\nlnx-1=i\nlnx-2=u\n[NotISO]\nlnx-2=u\n");
    const IniFile ini(d.path() + "/ISO.ini");
    // The catalogue decides the list: an entry from qeb_sof_eng.xml lands in the useful list, an
    // S-EX id in the extra list, and the others in the ISO list unless refused.
    const SoftwareList selected = {Entry("lnx-1", "One"), Entry("lnx-2", "Two"),
                                   Entry("sof-1", "Tool", "qeb_sof_eng.xml"), Entry("S-EX-AUT-1", "Extra"),
                                   Entry("uti-1", "Util", "QEB_UTI.xml")};
    struct Case {
        QString section, refusal;
        QStringList iso, useful, extra, refused;
    };
    const QList<Case> cases = {
        {"NotUSB", "i", {"Two", "Util"}, {"Tool"}, {"Extra"}, {"One"}},
        {"NotISO", "u", {"One", "Util"}, {"Tool"}, {"Extra"}, {"Two"}},
    };
    auto names = [](const SoftwareList& l) {
        QStringList out;
        for (const SoftwarePtr& e : l)
            out << e->Name;
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section.toStdString());
        const SelectionSplit s = SplitSelection(selected, ini, c.section, c.refusal);
        EXPECT_EQ(names(s.IsoList), c.iso);
        EXPECT_EQ(names(s.UsefulList), c.useful);
        EXPECT_EQ(names(s.ExtraList), c.extra);
        // Refused holds names, not entries, so it compares directly with the expected strings.
        EXPECT_EQ(s.Refused, c.refused);
        for (const SoftwarePtr& e : s.IsoList)
            for (const SoftwarePtr& original : selected)
                EXPECT_NE(e.get(), original.get()); // the job works on clones
    }
    // The default ISO name is day, month, year, hour and minute, each zero-padded, with the
    // seconds dropped.
    EXPECT_EQ(DefaultIsoName(QDateTime(QDate(2026, 3, 7), QTime(9, 5, 59))), "velko_07_03_2026_09_05.iso");
}

TEST(SelectionTotalsReport, SumsPerCatalogBaseSizeAndGrandTotal)
{
    QTemporaryDir d;
    const SoftwareList selected = {
        BoundEntry("av-1", "QEB_AVR.xml", d.path(), 1024),
        BoundEntry("av-2", "QEB_AVR.xml", d.path(), 2048),
        BoundEntry("uti-1", "QEB_UTI.xml", d.path(), 1048576),
        BoundEntry("lnx-1", "QEB_LNX.xml", d.path(), -1), // no file: counts -1
        BoundEntry("win-1", "QEB_WIN.xml", d.path(), 512),
        BoundEntry("ex-1", "QEB_EXT.xml", d.path(), 4096),
        BoundEntry("sof-1", "qeb_sof_eng.xml", d.path(), 100),
        BoundEntry("odd-1", "qeb_lnx.xml", d.path(), 999999), // the first five compare the whole name
    };
    // Six captions, one for each catalogue line after the base line. Each line's printed count
    // matches its caption here.
    const TabCounterCaptions counters = {"2", "1", "1", "1", "1", "1"};
    struct Case {
        bool efi;
        QString base, grand, log;
    };
    // The grand-total file sum includes lnx-1's -1 as it stands and leaves out odd-1, whose
    // lowercase catalogue name matches none of the counted catalogues:
    // 1024+2048+1048576-1+512+4096+100 = 1056355.
    const qint64 files = 1024 + 2048 + 1048576 - 1 + 512 + 4096 + 100;
    // The base size depends only on the EFI flag: 39583744 bytes is exactly 37.75 MiB, while
    // 14696448 bytes is 14.015625 MiB, shown rounded as 14.02. Only the EFI grand line names
    // VELKO.
    const QList<Case> cases = {
        {true, "37.75 Mb", "Tot VELKO ---> " + FormatSize(double(39583744 + files)),
         "Tot ---> " + FormatSize(double(39583744 + files)) + " <---"},
        {false, "14.02 Mb", "Tot ---> " + FormatSize(double(14696448 + files)),
         "Tot ---> " + FormatSize(double(14696448 + files)) + " <---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.efi ? "EFI menus" : "no EFI menus");
        const SelectionTotalsReport r = ReportSelectionTotals(selected, c.efi, counters);
        // The antivirus sizes add up, 1024+2048 = 3072 bytes, shown as 3.00 Kb. A blank line
        // separates the catalogue lines from the grand total.
        EXPECT_EQ(r.lines, QStringList({"Tot VELKO  ---> " + c.base, "Tot Antivirus ---> 2 - 3.00 Kb",
                                        "Tot Utilities ---> 1 - 1.00 Mb", "Tot Linux ---> 1 - -1.00 b",
                                        "Tot Windows ---> 1 - 512.00 b", "Tot Extra ---> 1 - 4.00 Kb",
                                        "Tot Useful Software ---> 1 - 100.00 b", " ", c.grand}));
        EXPECT_EQ(r.logLine, c.log);
    }
}
