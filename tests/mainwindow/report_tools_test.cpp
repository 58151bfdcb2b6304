// The report tab's tools: the catalog search, the settings report, the
// numbered report files and the copy count.
#include "core/ini.h"
#include "core/utils.h"
#include "mainwindow/controllers/report_tools.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"
#include "window_fixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Builds a catalog entry whose ID is the name in lower case. Only when an ISO path is given is it
// split into a folder with a trailing slash and a file name, so "/x/a.iso" gives IsoPath "/x/" and
// IsoFileName "a.iso". Entries without one stay unbound.
SoftwarePtr Entry(const QString& name, const QString& catalog = {}, const QString& iso = {})
{
    auto s = std::make_shared<Software>();
    s->ID = name.toLower();
    s->Name = name;
    s->CatalogFile = catalog;
    if (!iso.isEmpty()) {
        s->IsoPath = QFileInfo(iso).path() + "/";
        s->IsoFileName = QFileInfo(iso).fileName();
    }
    return s;
}

// Seven entries spread over five lists, with the Windows list left empty. Four names hold "rescue"
// in some case, while Memtest86+, Debian Live and Rufus do not, which is what the search cases
// below count on.
CatalogLists SmallCatalogs()
{
    CatalogLists c;
    c.CatalogAVR = {Entry("Kaspersky Rescue Disk"), Entry("ESET SysRescue Live")};
    c.CatalogUTI = {Entry("Memtest86+"), Entry("SystemRescue")};
    c.CatalogLNX = {Entry("Debian Live")};
    c.CatalogEXT = {Entry("My rescue stick")};
    c.CatalogSOF = {Entry("Rufus")};
    return c;
}

// Members are built in declaration order, so app and scripted exist before the lambda that makes
// the form's context reads them. prompts names the same ScriptedPrompts object the form was given,
// so tests can read what the form asked.
struct Window {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    // The lambda runs at once, taking the temporary folder's context and putting the scripted
    // prompts in place of its own.
    TFormMain form{[this] {
        ProgramContext ctx = app.Context();
        ctx.prompts = scripted;
        return ctx;
    }()};
    ScriptedPrompts& prompts = *scripted;
    // Looked up by object name on each call, so it returns null if the form has no report editor
    // of that name.
    QPlainTextEdit* memo() const { return form.findChild<QPlainTextEdit*>("ReportEdit"); }
};
} // namespace

TEST(ReportSearch, CatalogSearchTable)
{
    const CatalogLists c = SmallCatalogs();
    struct Case {
        const char* text;
        QStringList lines;
    };
    // The cases show the rules. "RESCUE" and "rescue" give the same hits. Each list with a hit
    // gets a "--- name ---" header, its names and a blank line, and lists without hits are left
    // out. Empty text lists all seven. The text is matched whole, so "Memtest86+ and more" finds
    // nothing though Memtest86+ is listed.
    const Case cases[] = {
        {"RESCUE",
         {"Found 4 software searching: RESCUE", "", "--- Antivirus ---", "Kaspersky Rescue Disk", "ESET SysRescue Live",
          "", "--- Utility ---", "SystemRescue", "", "--- Extra ---", "My rescue stick", ""}},
        {"rescue",
         {"Found 4 software searching: rescue", "", "--- Antivirus ---", "Kaspersky Rescue Disk", "ESET SysRescue Live",
          "", "--- Utility ---", "SystemRescue", "", "--- Extra ---", "My rescue stick", ""}},
        {"",
         {"Found 7 software searching: ", "", "--- Antivirus ---", "Kaspersky Rescue Disk", "ESET SysRescue Live", "",
          "--- Utility ---", "Memtest86+", "SystemRescue", "", "--- Linux ---", "Debian Live", "", "--- Extra ---",
          "My rescue stick", "", "--- Useful softwares ---", "Rufus", ""}},
        {"windows 95", {"Found 0 software searching: windows 95", ""}},
        {"Memtest86+ and more", {"Found 0 software searching: Memtest86+ and more", ""}},
    };
    for (const Case& k : cases) {
        // Labels any failure with the searched text, since every case shares one loop.
        SCOPED_TRACE(k.text);
        EXPECT_EQ(CatalogSearchReport(c, k.text), k.lines);
    }
}

TEST(ReportSearch, ImageAndReturnKeyFillTheMemo)
{
    Window w;
    w.form.SetCatalogs(SmallCatalogs());
    // Old text is set first so that the exact comparison below proves the search replaces the memo
    // rather than adding to it.
    w.memo()->setPlainText("old text");
    auto* text = w.form.findChild<QLineEdit*>("TextSearchAll");
    text->setText("debian");
    auto* image = w.form.findChild<TImage*>("ImageSearchAll");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->toolTip(), "Search");
    QTest::mouseClick(image, Qt::LeftButton);
    // The memo ends in a newline, matching the empty last line that the search report ends with.
    EXPECT_EQ(w.form.ReportText(), "Found 1 software searching: debian\n\n--- Linux ---\nDebian Live\n");
    text->setText("rufus");
    // Return in the search field runs the same search as the image click, again replacing the
    // memo.
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_TRUE(w.form.ReportText().startsWith("Found 1 software searching: rufus"));
    // The menu action is found by name; triggering Clean Report leaves the memo empty.
    w.form.Item("MenuFileCleanReport")->trigger();
    EXPECT_EQ(w.form.ReportText(), "");
}

TEST(ReportSettings, ReportOfAGivenIniLineForLine)
{
    TempProgramFolder app;
    // The report reads this VELKO.ini, found under CFG of the folder that is later given as
    // appDir.
    const QString ini = app.path() + "/CFG/VELKO.ini";
    WriteWholeFile(ini, "[File]\nListFolder=/srv/lists\n"
                        "[Settings]\nISO_directory=/srv/iso\nlanguage=it\ntextsize=12\n"
                        "[ISO]\nTimeoutUseISO=0\nTimeoutISO=100\nShutdown=1\nISO_VELKO=/srv/out\n"
                        "[USB]\nTimeoutUseUSB=1\nTimeoutUSB=250\nNTFS=1\nRWiso=0\nTempFolder=/tmp/v\n"
                        "[Download]\nnumDL=4\nmsgBox=1\n"
                        "[qemu]\n64bit=1\nmemoryRAM=2048\nVGA=std\nEnableVHD=1\nPositionVirtualHD=/srv/hd.img\n");
    const QString avr = app.path() + "/a.iso", sof = app.path() + "/s.iso";
    // A 3 MiB file and a 2048-byte file keep the antivirus and useful-software totals apart from
    // each other.
    WriteWholeFile(avr, QByteArray(3 * 1024 * 1024, 'a'));
    WriteWholeFile(sof, QByteArray(2048, 's'));
    SettingsReportInput in;
    in.appDir = app.path();
    in.efiMenu = false;
    // The catalog file decides which total a row counts in. "qeb_sof.xml" in lower case still
    // lands in USEFUL SOFTWARE, so the name is matched without regard to case. L has no ISO and
    // adds nothing to LINUX.
    in.selection = {Entry("A", "QEB_AVR.xml", avr), Entry("S", "qeb_sof.xml", sof), Entry("L", "QEB_LNX.xml")};
    // Yes/No lines come from 1/0 values. TimeoutUseISO=0 shows "Timeout ISO: No" in place of the
    // 100, while TimeoutUseUSB=1 shows the 250. Memory is shown with an "Mb" suffix.
    const QStringList expected = {"", "Settings", "--------", "TOT VELKO tools ---> " + FormatSize(14696448.0),
                                  "TOT ANTIVIRUS --> " + FormatSize(3.0 * 1024 * 1024),
                                  "TOT UTILITY --> " + FormatSize(0), "TOT LINUX --> " + FormatSize(0),
                                  "TOT WINDOWS --> " + FormatSize(0), "TOT EXTRA --> " + FormatSize(0),
                                  "TOT USEFUL SOFTWARE --> " + FormatSize(2048), "", "Path lists: /srv/lists",
                                  "Path ISO: /srv/iso", "Language: it", "", "ISO Settings", "------------",
                                  "Timeout ISO: No", "Shutdown ISO: Yes", "Path ISO VELKO: /srv/out", "",
                                  "USB Settings", "------------", "Timeout USB: 250", "Shutdown USB: No",
                                  "Enable NTFS FileSystem: Yes",
                                  // Absent: what the settings loader takes for it.
                                  "Enable direct extraction: Yes", "Rewrite ISO (if present): No",
                                  "Temp folder: /tmp/v", "", "Download", "--------",
                                  "Number of Simultaneous downloads: 4", "Show 'Add download' message box: Yes",
                                  "Proxy enable: Yes", "", "Font", "----", "Font size: 12", "", "QEmu", "----",
                                  "Use QEmu x64: Yes", "Enable F12 in menu: No", "Qemu memory RAM: 2048Mb",
                                  "Qemu VGA: std", "Enable Virtual HD: Yes", "Position of Virtual HD: /srv/hd.img",
                                  "Use Virtual HD: No"};
    // The whole list is compared, so the order of the lines and each blank separator count.
    EXPECT_EQ(SettingsReport(in), expected);

    // Defaults, the Extra totals only with the Extra menu, no font size.
    WriteWholeFile(ini, "[USB]\ndirectEx=0\n[Download]\nproxy=0\n[Qemu]\nPositionVirtualHD=/srv/hd.img\n");
    // The tools total read below is taken with efiMenu on and nothing selected, so no ISO size is
    // part of it.
    in.efiMenu = true;
    in.extraEnabled = false;
    in.selection.clear();
    const QStringList defaults = SettingsReport(in);
    // value(3) is the fourth line, the tools total; it returns an empty string if the report is
    // shorter, so the check fails instead of crashing.
    EXPECT_EQ(defaults.value(3), "TOT VELKO tools ---> " + FormatSize(39583744.0));
    EXPECT_FALSE(defaults.join('\n').contains("TOT EXTRA"));
    EXPECT_FALSE(defaults.join('\n').contains("TOT USEFUL"));
    // Keys absent from the file fall back to defaults: paths under appDir with ISO and Temp below
    // it, language en, timeouts of 400, three downloads, 512 Mb, cirrus, and "default" for the
    // font size. directEx=0 and proxy=0 turn the Yes that the first report showed for them, when
    // they were absent, into No.
    for (const QString& line :
         {"Path lists: " + app.path(), "Path ISO: " + app.path() + "/ISO", QString("Language: en"),
          QString("Timeout ISO: 400"), "Path ISO VELKO: " + app.path() + "/ISO", QString("Timeout USB: 400"),
          QString("Enable direct extraction: No"), QString("Rewrite ISO (if present): Yes"),
          "Temp folder: " + app.path() + "/Temp", QString("Number of Simultaneous downloads: 3"),
          QString("Proxy enable: No"), QString("Font size: default"), QString("Qemu memory RAM: 512Mb"),
          QString("Qemu VGA: cirrus"), QString("Enable Virtual HD: No")})
        EXPECT_TRUE(defaults.contains(line)) << line.toStdString();
    // With EnableVHD absent the position line is left out, even though the file names a position.
    EXPECT_FALSE(defaults.join('\n').contains("Position of Virtual HD"));

    QFile::remove(ini);
    // Without VELKO.ini there is no report at all, rather than one made of defaults.
    EXPECT_TRUE(SettingsReport(in).isEmpty());
}

TEST(ReportSettings, ImageClearsTheMemoAndReports)
{
    Window w;
    w.memo()->setPlainText("old text");
    // Clicking the settings image empties the memo first; with no ini that is all it does.
    QTest::mouseClick(w.form.findChild<TImage*>("ImageReadSet"), Qt::LeftButton);
    EXPECT_EQ(w.form.ReportText(), "") << "no VELKO.ini: only the cleared memo";
    WriteWholeFile(w.app.path() + "/CFG/VELKO.ini", "[Settings]\nlanguage=de\n");
    QTest::mouseClick(w.form.findChild<TImage*>("ImageReadSet"), Qt::LeftButton);
    // The report's first line is empty, so the memo text begins with a newline.
    EXPECT_TRUE(w.form.ReportText().startsWith("\nSettings\n--------\n"));
    EXPECT_TRUE(w.form.ReportText().contains("\nLanguage: de\n"));
}

TEST(ReportSave, NumberedFilesHoldTheMemoLineForLine)
{
    Window w;
    const QString log = w.app.path() + "/log";
    // With no report yet the plain name is taken. With it and (2) both present, the next free
    // number, (3), is chosen.
    EXPECT_EQ(NextReportPath(log), log + "/log_report.txt");
    WriteWholeFile(log + "/log_report.txt", "first\n");
    WriteWholeFile(log + "/log_report(2).txt", "second\n");
    EXPECT_EQ(NextReportPath(log), log + "/log_report(3).txt");

    w.memo()->setPlainText("line one\n\nline three");
    ASSERT_TRUE(w.form.Item("MenuFileSaveReport")->isEnabled());
    w.form.Item("MenuFileSaveReport")->trigger();
    // Each memo line is written with a newline after it, so the empty middle line stays and the
    // file gains a final newline.
    EXPECT_EQ(ReadWholeFile(log + "/log_report(3).txt"), "line one\n\nline three\n");
    EXPECT_EQ(w.form.StatusPanelText(1), "log file is create in log directory");
    // Saving never touches earlier reports.
    EXPECT_EQ(ReadWholeFile(log + "/log_report.txt"), "first\n");
    w.form.Item("MenuFileSaveReport")->trigger();
    // The file just written took (3), so the next save moves on to (4).
    EXPECT_TRUE(QFileInfo::exists(log + "/log_report(4).txt"));
}

TEST(ReportSave, UnwritableLogFolderSaysSoAndKeepsTheMemo)
{
    Window w;
    // "log" is a file: no report can be written there.
    const QString log = w.app.path() + "/log";
    // Removing the folder and writing a file of the same name keeps the log folder from being
    // created or used.
    QDir(log).removeRecursively();
    WriteWholeFile(log, "not a folder");
    w.memo()->setPlainText("keep me");
    // The panel is blanked first, so the later check shows that the failed save did not put up its
    // success text.
    w.form.SetStatusPanelText("", 1);
    w.form.creaLogClick();
    ASSERT_EQ(w.prompts.CallsOf("message").size(), 1);
    EXPECT_TRUE(AllMessages(w.prompts).contains("could not be saved")) << AllMessages(w.prompts).toStdString();
    EXPECT_EQ(w.prompts.CallsOf("message")[0].severity, Severity::Error);
    EXPECT_EQ(w.form.ReportText(), "keep me");
    EXPECT_EQ(w.form.StatusPanelText(1), "");
    EXPECT_EQ(ReadWholeFile(log), "not a folder");
}

TEST(ReportCopies, TypedCountsOutsideOneToFiveBecomeOne)
{
    struct Case {
        const char* typed;
        int value;
    };
    // Only 1 to 5 survive. Empty, non-numeric, negative, zero and too-large entries all become 1.
    const Case cases[] = {{"7", 1}, {"0", 1}, {"x", 1}, {"", 1}, {"-3", 1}, {"3", 3}, {"5", 5}, {"12", 1}};
    Window w;
    auto* spin = w.form.findChild<TCopiesSpin*>("copieUSB");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(CopiesFromText(c.typed), c.value);
        // Starting from 2 each time keeps an expected 1 from passing just because the previous
        // case left it there.
        spin->setValue(2);
        // Selecting all lets the typed text replace the shown value.
        spin->findChild<QLineEdit*>()->selectAll();
        if (*c.typed)
            QTest::keyClicks(spin, c.typed);
        else
            QTest::keyClick(spin, Qt::Key_Backspace); // the field emptied
        // Return commits the typed text; the spin value, its text and the build controller's count
        // of copies left must then all agree.
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_EQ(spin->value(), c.value);
        EXPECT_EQ(spin->text(), QString::number(c.value));
        EXPECT_EQ(w.form.Build().CopiesLeft(), c.value);
    }
}
