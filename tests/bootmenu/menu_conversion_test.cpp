// Menu conversions of the install rules MenuEuristico and MenuGrub2ToSyslinux.
#include "bootmenu/menu_conversion.h"
#include "menu_fixtures.h"
#include "testutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList LeadIn(const QString& category, const QString& file)
{
    return {"menuentry \"" + category + "\" {", "    echo \"Loading " + category + " menu...\"",
            "    configfile /boot/grub/" + file, "}"};
}

Software LinuxEntry(const QString& help = "Live system")
{
    return *MakeEntry({"s-lnx-x", "X", "QEB_LNX.xml", help, {}, std::nullopt, "", false, "x-iso|x-usb"});
}

} // namespace

// The Syslinux entry becomes one GRUB menuentry framed by the Linux lead-in on both sides. Its
// title is the menu label with two leading spaces. Its echo line is the entry's help text, since
// the source has none. The initrd= parameter leaves the append text for its own initrd line, so
// the linux line keeps only "boot=casper quiet" after the kernel path.
TEST(HeuristicGrubMenu, WorkedExample)
{
    const QStringList src = {"label live", "menu label ^Start", "kernel /casper/vmlinuz",
                             "append boot=casper initrd=/casper/initrd.lz quiet"};
    QStringList expected = LeadIn("Linux", "linux.cfg");
    expected << ""
             << "menuentry \"  ^Start\" {"
             << "    echo \"Live system\""
             << "    linux /casper/vmlinuz boot=casper quiet"
             << "    initrd /casper/initrd.lz"
             << "}"
             << "";
    expected << LeadIn("Linux", "linux.cfg");
    EXPECT_EQ(Joined(HeuristicGrubMenuLines(src, LinuxEntry(), MenuTree::Iso)), Joined(expected));
}

// Each case gives only the body that stands between two identical lead-ins. The cases show that an
// entry without an initrd gets an empty line in the initrd line's place, and that an entry is
// written only once its append line is met.
TEST(HeuristicGrubMenu, Table)
{
    const QStringList lead = LeadIn("Linux", "linux.cfg");
    const struct {
        const char* what;
        QStringList source;
        MenuTree tree;
        QStringList body; // what stands between the two lead-ins
    } cases[] = {
        {"no append line: no entry, no stray brace", {"label a", "kernel /k"}, MenuTree::Iso, {""}},
        {"label alone names the entry",
         {"LABEL My live", "KERNEL /k", "APPEND quiet"},
         MenuTree::Iso,
         {"", "menuentry \"  My live\" {", "    echo \"Live system\"", "    linux /k quiet", "", "}", ""}},
        {"menu label wins, a bare one does not unname",
         {"label a", "menu label Nice Name", "menu label", "kernel /k", "append x"},
         MenuTree::Iso,
         {"", "menuentry \"  Nice Name\" {", "    echo \"Live system\"", "    linux /k x", "", "}", ""}},
        {"help text of the entry",
         {"label a", "kernel /k", "text help", "Line one", "line two", "endtext", "append q"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \" Line one line two\"", "    linux /k q", "", "}", ""}},
        {"help after the append line still joins the listed entry",
         {"label a", "kernel /k", "append q", "TEXT HELP", "late", "ENDTEXT"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \" late\"", "    linux /k q", "", "}", ""}},
        {"comma list of initrds becomes blank-separated",
         {"label a", "kernel /k", "append initrd=/a.gz,/b.gz rw"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /k rw", "    initrd /a.gz /b.gz", "}", ""}},
        {"initrd line",
         {"label a", "kernel /k", "initrd /i.img", "append x"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /k x", "    initrd /i.img", "}", ""}},
        {"USB: first boot=cdrom of a line only",
         {"label a", "kernel /k", "append boot=cdrom BOOT=CDROM"},
         MenuTree::Usb,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /k boot=usb BOOT=CDROM", "", "}", ""}},
        {"ISO: boot=cdrom stays",
         {"label a", "kernel /k", "append Boot=CDrom"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /k Boot=CDrom", "", "}", ""}},
        {"lines before the first label are ignored",
         {"kernel /early", "append early", "label a", "kernel /k", "append x"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /k x", "", "}", ""}},
        {"two entries",
         {"label a", "kernel /a", "append 1", "label b", "kernel /b", "append 2"},
         MenuTree::Iso,
         {"", "menuentry \"  a\" {", "    echo \"Live system\"", "    linux /a 1", "", "}", "", "menuentry \"  b\" {",
          "    echo \"Live system\"", "    linux /b 2", "", "}", ""}},
    };
    // The same lead-in is expected before and after the body, so a case whose source yields no
    // entry still expects lead-in, one empty line and lead-in.
    for (const auto& c : cases)
        EXPECT_EQ(Joined(HeuristicGrubMenuLines(c.source, LinuxEntry(), c.tree)), Joined(lead + c.body + lead))
            << c.what;

    // A catalog outside the five: the lead-in has no category.
    const Software other = *MakeEntry({"o", "O", "QEB_SOF.xml", ""});
    // An entry whose catalog file is not one of the five main categories gets an empty category
    // and file name. The title is therefore "" and the configfile path ends in "/.cfg". An empty
    // source still yields the lead-in.
    EXPECT_EQ(HeuristicGrubMenuLines({}, other, MenuTree::Iso).first(), "menuentry \"\" {");
    EXPECT_EQ(HeuristicGrubMenuLines({}, other, MenuTree::Iso)[2], "    configfile /boot/grub/.cfg");
}

TEST(HeuristicGrubMenu, FilesBelowTheBuildRoot)
{
    TempProgramFolder app;
    QTemporaryDir root;
    QStringList report;
    // The job joins relative paths to a root that ends in "/". Its tree is USB, so boot=cdrom is
    // rewritten. Each message goes to the callback, which collects it so the test can count them.
    ConversionJob job{root.path() + "/", MenuTree::Usb, [&](const QString& t) { report << t; }};
    WriteWholeFile(root.path() + "/x/isolinux/isolinux.cfg", "label a\nkernel /k\nappend boot=cdrom\n");

    // missing source: one line in error.log of the build root
    EXPECT_FALSE(HeuristicGrubMenu(job, LinuxEntry(), "x/none.cfg", "x/boot/grub/grub.cfg"));
    // A missing source writes exactly one line, prefixed with the rule name, to error.log at the
    // build root. It does not go only to the report callback.
    EXPECT_EQ(ReadWholeFile(root.path() + "/error.log")
                  .count("MenuEuristico: " + root.path().toUtf8() + "/x/none.cfg not found"),
              1);

    // folders of the destination are made
    EXPECT_TRUE(HeuristicGrubMenu(job, LinuxEntry(), "x/isolinux/isolinux.cfg", "x/boot/grub/deep/grub.cfg"));
    const QStringList out = ReadLinesOf(root.path() + "/x/boot/grub/deep/grub.cfg");
    // The USB job turned the source's boot=cdrom into boot=usb. The output exists even though
    // x/boot/grub/deep did not, so missing destination folders are created.
    EXPECT_TRUE(out.contains("    linux /k boot=usb"));

    // an existing destination wins
    WriteWholeFile(root.path() + "/x/boot/grub/grub.cfg", "shipped\n");
    // A destination that already exists is left as it is and the call returns false. A shipped
    // menu is therefore never overwritten by the heuristic one.
    EXPECT_FALSE(HeuristicGrubMenu(job, LinuxEntry(), "x/isolinux/isolinux.cfg", "x/boot/grub/grub.cfg"));
    EXPECT_EQ(ReadWholeFile(root.path() + "/x/boot/grub/grub.cfg"), "shipped\n");

    // nothing outside the tree, neither read nor written
    report.clear();
    // "../escaped.cfg" resolves to the folder above the build root. The call refuses it, creates
    // nothing there, and reports the refusal exactly once.
    EXPECT_FALSE(HeuristicGrubMenu(job, LinuxEntry(), "x/isolinux/isolinux.cfg", "../escaped.cfg"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(root.path()).absolutePath() + "/escaped.cfg"));
    EXPECT_EQ(report.size(), 1);

    // the rule form: fields 1 and 2 of the value
    HeuristicGrubMenuRule(job, LinuxEntry(), "x/isolinux/isolinux.cfg| x/efi.cfg");
    // The rule value is split on '|': field 1 is the source and field 2 the destination. The file
    // exists at x/efi.cfg, so the blank after the bar did not become part of the path.
    EXPECT_TRUE(QFileInfo::exists(root.path() + "/x/efi.cfg"));
}

TEST(Grub2ToSyslinuxMenu, HeaderAndEntries)
{
    // The header has a fixed 28 lines. The argument appears only in the first comment line, and
    // the test checks a few landmark lines by index.
    const QStringList header = ConvertedSyslinuxHeader("https://home.example");
    ASSERT_EQ(header.size(), 28);
    EXPECT_EQ(header[0], "# File built for VELKO Tallimor ( https://home.example )");
    EXPECT_EQ(header[1], "# Euristic Test");
    EXPECT_EQ(header[5], "menu title VELKO Tallimor");
    EXPECT_EQ(header[15], "menu color help\t\t37;40 #ffdddd00 #00000000 none");
    EXPECT_EQ(header[16], "MENU WIDTH 65");
    EXPECT_EQ(header[27], "#");

    const struct {
        const char* what;
        QStringList source;
        MenuTree tree;
        QStringList body;
    } cases[] = {
        {"linux and initrd",
         {"set timeout=5", "menuentry \"Try Ubuntu\" --class ubuntu {",
          "    linux  /casper/vmlinuz  boot=casper quiet ---", "    initrd  /casper/initrd", "}"},
         MenuTree::Iso,
         {"#\n\rlabel Menu Try Ubuntu --class ubuntu ", "Menu label Try Ubuntu --class ubuntu ", "MENU INDENT 1",
          "kernel /casper/vmlinuz", "initrd /casper/initrd", "APPEND boot=casper quiet ---"}},
        {"only the kernel path: no APPEND",
         {"menuentry \"A\" {", "linux /vmlinuz", "initrd /i", "}"},
         MenuTree::Iso,
         {"#\n\rlabel Menu A ", "Menu label A ", "MENU INDENT 1", "kernel /vmlinuz", "initrd /i"}},
        {"no initrd line: the parameters are kept",
         {"menuentry \"A\" {", "linux /boot/vmlinuz quiet", "}", "menuentry \"B\" {", "linux /b root=x", "}"},
         MenuTree::Iso,
         {"#\n\rlabel Menu A ", "Menu label A ", "MENU INDENT 1", "kernel /boot/vmlinuz", "APPEND quiet",
          "#\n\rlabel Menu B ", "Menu label B ", "MENU INDENT 1", "kernel /b", "APPEND root=x"}},
        {"two initrd lines each get the APPEND line",
         {"menuentry \"A\" {", "linux /k p=1", "initrd /i1", "initrd /i2", "}"},
         MenuTree::Iso,
         {"#\n\rlabel Menu A ", "Menu label A ", "MENU INDENT 1", "kernel /k", "initrd /i1", "APPEND p=1", "initrd /i2",
          "APPEND p=1"}},
        {"several initrds are joined by commas, // made /",
         {"menuentry 'x' {", "$linux /k", "initrd //a.gz /b.gz", "}"},
         MenuTree::Iso,
         {"#\n\rlabel Menu 'x' ", "Menu label 'x' ", "MENU INDENT 1", "kernel /k", "initrd /a.gz,/b.gz"}},
        {"DirEstrazione in a title, boot=cdrom on a drive",
         {"menuentry \"DirEstrazione live\" {", "linux16 /k boot=cdrom", "echo  \"Loading  it\"", "}"},
         MenuTree::Usb,
         {"#\n\rlabel Menu x-usb live ", "Menu label x-usb live ", "MENU INDENT 1", "kernel /k", "TEXT HELP",
          "Loading it", "ENDTEXT", "APPEND boot=usb"}},
    };
    // Passing an empty home address changes only the header. Dropping the first 28 lines leaves
    // just the converted entries. Together the cases show several things. A label line starts with
    // "#\n\r" and ends with a blank, and it keeps whatever follows the title on the menuentry
    // line. Double quotes are stripped but single quotes stay. The kernel parameters follow every
    // initrd line, or the kernel line when there is none. echo text becomes a TEXT HELP block with
    // its blanks collapsed. On USB, DirEstrazione in a title is replaced by "x-usb", the second
    // field of the entry's dir value.
    for (const auto& c : cases)
        EXPECT_EQ(Joined(Grub2ToSyslinuxLines(c.source, LinuxEntry(), c.tree, QString()).mid(28)), Joined(c.body))
            << c.what;
}

TEST(Grub2ToSyslinuxMenu, FilesBelowTheBuildRoot)
{
    TempProgramFolder app;
    QTemporaryDir root;
    QStringList report;
    // This tree is ISO, so the expected APPEND line keeps the parameters untouched.
    ConversionJob job{root.path() + "/", MenuTree::Iso, [&](const QString& t) { report << t; }};
    WriteWholeFile(root.path() + "/x/boot/grub/grub.cfg", "menuentry \"A\" {\nlinux /k q\ninitrd /i\n}\n");

    EXPECT_FALSE(Grub2ToSyslinuxMenu(job, LinuxEntry(), "x/missing.cfg", "x/isolinux.cfg"));
    // The syslinux converter writes its missing-source line to error.log with the same
    // "MenuEuristico: " prefix as the GRUB one.
    EXPECT_TRUE(ReadWholeFile(root.path() + "/error.log").contains("MenuEuristico: "));

    // its folder must exist: a failure is reported, never thrown
    report.clear();
    // Unlike HeuristicGrubMenu, this converter does not create the destination's folder. It
    // returns false with one reported message instead.
    EXPECT_FALSE(Grub2ToSyslinuxMenu(job, LinuxEntry(), "x/boot/grub/grub.cfg", "x/nofolder/isolinux.cfg"));
    EXPECT_EQ(report.size(), 1);

    WriteWholeFile(root.path() + "/x/isolinux.cfg", "older file\n");
    // The destination already holds a file here, and unlike the GRUB direction it is replaced. The
    // last three lines are the single converted entry after the 28 header lines.
    Grub2ToSyslinuxMenuRule(job, LinuxEntry(), "x/boot/grub/grub.cfg|x/isolinux.cfg");
    const QStringList out = ReadLinesOf(root.path() + "/x/isolinux.cfg");
    ASSERT_GE(out.size(), 28);
    EXPECT_EQ(out.mid(out.size() - 3), QStringList({"kernel /k", "initrd /i", "APPEND q"}));
}
