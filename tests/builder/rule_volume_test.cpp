/*
 * Tests the rules that rewrite boot configuration files and pick values out of them. CercaVolume
 * rewrites the label after a key. SostituisciVolume replaces the remembered old label elsewhere.
 * Other cases cover a wildcard label change, copying a UUID token into a placeholder, reading BCD
 * device and identifier values, running a tool from the program's tools folder and extracting a
 * GUID. Values that one rule finds are kept in the job (OldVolumeLabel, ValoreDevice,
 * ValoreIdentifier) for later rules and placeholders, which is why CercaVolume runs before
 * SostituisciVolume.
 */
#include "builder_testutil.h"

#include <QFile>

namespace {
TEST(VolumeLabel, CercaVolumeThenSostituisciVolume)
{
    JobFixture fx;
    Software e;
    WriteWholeFile(fx.Root() + "distro/isolinux/live.cfg",
                   "label live\r\n  kernel /casper/vmlinuz\r\n  append   boot=casper  archisolabel=ARCH_2024 quiet\r\n"
                   "  append x\r\n");
    WriteWholeFile(fx.Root() + "distro/grub.cfg",
                   "search --label ARCH_2024\n  linux /v archisolabel=arch_2024\nmenuentry \"ARCH_2024\" {\n");
    // The value is file|key|new label. The backslashed path is resolved below the build root. The
    // token after archisolabel=, ARCH_2024, is saved as OldVolumeLabel and replaced by VELKO.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "CercaVolume", "distro\\isolinux\\live.cfg|archisolabel=|VELKO"));
    EXPECT_EQ(fx.job.OldVolumeLabel, "ARCH_2024");
    // The expected text shows how the file is rewritten. CRLF becomes LF. On the line with the
    // key, runs of spaces collapse to one and a trailing space is added. Lines without the key
    // keep their text.
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/isolinux/live.cfg"),
              "label live\n  kernel /casper/vmlinuz\n  append boot=casper archisolabel=VELKO quiet \n  append x\n");
    // SostituisciVolume replaces the saved label after search --label, and after archisolabel=
    // even in lower case. The quoted menuentry title keeps ARCH_2024.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "SostituisciVolume", "distro/grub.cfg|VELKO"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "distro/grub.cfg"),
              "search --label VELKO\n  linux /v archisolabel=VELKO\nmenuentry \"ARCH_2024\" {\n");
}

TEST(VolumeLabel, WildcardAndMissingFiles)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "iso/a.cfg", "append initrd=x label=OLD\n");
    WriteWholeFile(fx.Root() + "iso/sub/b.cfg", "APPEND label=OLD2 y\n");
    WriteWholeFile(fx.Root() + "iso/c.txt", "append label=KEEP y\n");
    // Only .cfg files match, including those in the sub folder, so c.txt is untouched. Each
    // changed line is written back indented by two spaces with a trailing space. OldVolumeLabel
    // holds OLD2, the label found in sub/b.cfg, and each changed file emits one status event, two
    // in total.
    ChangeVolumeLabelWildcard(fx.job, "iso/*.cfg", "label=", "NEW");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "iso/a.cfg"), "  append initrd=x label=NEW \n");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "iso/sub/b.cfg"), "  APPEND label=NEW y \n");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "iso/c.txt"), "append label=KEEP y\n");
    EXPECT_EQ(fx.job.OldVolumeLabel, "OLD2");
    EXPECT_EQ(fx.events.Of("status").size(), 2);
    // For a missing file, both ChangeVolumLabel and ReplaceSearchVolume log under the "Change
    // Volum Label" prefix with the full path.
    ChangeVolumLabel(fx.job, "iso/none.cfg", "label=", "X");
    ReplaceSearchVolume(fx.job, "iso/none2.cfg", "X");
    EXPECT_TRUE(fx.ErrorLog().contains("Change Volum Label: File " + fx.Root() + "iso/none.cfg not found"));
    EXPECT_TRUE(fx.ErrorLog().contains("Change Volum Label: File " + fx.Root() + "iso/none2.cfg not found"));
}

TEST(CopyUuid, CopiesTheTokenIntoThePlaceholder)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "a.cfg", "root=UUID=abcd-1234\nkernel x root=UUID=1111-2222 ro\n");
    WriteWholeFile(fx.Root() + "b.cfg", "linux /vmlinuz root=UUIDdaSostituire quiet\n");
    // The token from the second line of a.cfg, 1111-2222, replaces UUIDdaSostituire in b.cfg. The
    // replaced line gains spaces and a trailing space.
    CopyUuidFromFile(fx.job, "a.cfg", "b.cfg");
    // The first line's token ends the line and does not count.
    EXPECT_EQ(ReadWholeFile(fx.Root() + "b.cfg"), "linux /vmlinuz root=UUID=1111-2222  quiet \n");
    // No usable token: the destination stays as it was, nothing reported.
    WriteWholeFile(fx.Root() + "c.cfg", "nothing here\n");
    WriteWholeFile(fx.Root() + "d.cfg", "x UUIDdaSostituire\n");
    // A source with no root=UUID= token leaves d.cfg byte for byte as it was.
    CopyUuidFromFile(fx.job, "c.cfg", "d.cfg");
    EXPECT_EQ(ReadWholeFile(fx.Root() + "d.cfg"), "x UUIDdaSostituire\n");
    // A missing destination is logged under the CopyIDFromFile prefix.
    CopyUuidFromFile(fx.job, "a.cfg", "none.cfg");
    EXPECT_TRUE(fx.ErrorLog().contains("CopyIDFromFile: File destination " + fx.Root() + "none.cfg not found"));
}

TEST(TakeBcdValue, ReadsDeviceAndIdentifier)
{
    JobFixture fx;
    WriteWholeFile(
        fx.Root() + "w/bcd.txt",
        "identifier              {default}\r\ndevice                  ramdisk=[boot]\\x.wim,{7619dcc8-fafe}\r\n"
        "identifier              {aa-bb}\r\nidentifier              {bootmgr}\r\n");
    // The device value is the braced text at the end of the device line with its braces removed.
    // For identifier, the test expects {default} and {bootmgr} to be passed over, which leaves
    // aa-bb.
    TakeBcdValue(fx.job, "w/bcd.txt", "device");
    EXPECT_EQ(fx.job.ValoreDevice, "7619dcc8-fafe");
    TakeBcdValue(fx.job, "w/bcd.txt", "identifier");
    EXPECT_EQ(fx.job.ValoreIdentifier, "aa-bb");
    // A missing BCD text file is logged under the "Prendi valore" prefix.
    TakeBcdValue(fx.job, "w/none.txt", "device");
    EXPECT_TRUE(fx.ErrorLog().contains("Prendi valore: File " + fx.Root() + "w/none.txt not found"));
}

// The Windows tools cannot run here; a stand-in script named like one shows
// the command line, the output file and the identifier step.
TEST(RunBatch, RunsTheToolFromToolsAndCapturesItsOutput)
{
    JobFixture fx;
    const QString tools = fx.app.path() + "/tools";
    // The tool is a shell script named bcdedit.exe. It appends its arguments to args.txt in its
    // working folder and prints a line holding a braced identifier.
    WriteWholeFile(tools + "/bcdedit.exe",
                   "#!/bin/sh\necho \"$*\" >> args.txt\necho \"The entry was copied to {1234-abcd}.\"\n");
    // Owner execute permission is needed for the process to start the script.
    QFile::setPermissions(tools + "/bcdedit.exe",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(fx.Root() + "boot");
    Software e;
    fx.job.ValoreDevice = "dev1";
    // EseguiBatch1 fills the ValoreDevice placeholder (dev1) and runs in boot. It parses the
    // braced value from the output into ValoreIdentifier, and the boot/identifier file it used is
    // removed afterwards.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "EseguiBatch1",
                            "boot|bcdedit.exe|bcdedit.exe /store BCD /copy {default} /d ValoreDevice"));
    EXPECT_EQ(fx.job.ValoreIdentifier, "1234-abcd");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "boot/identifier"));

    // Plain EseguiBatch with a fourth field writes the tool's output to boot/out.txt, and its
    // ValoreIdentifier placeholder is filled from the previous step.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "EseguiBatch",
                            "boot|bcdedit.exe|bcdedit.exe /store BCD /set ValoreIdentifier device x|out.txt"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "boot/out.txt"), "The entry was copied to {1234-abcd}.\n\n");
    // Run in the work folder, with the placeholders filled in.
    EXPECT_EQ(ReadWholeFile(fx.Root() + "boot/args.txt").toStdString(),
              "/store BCD /copy {default} /d dev1\n/store BCD /set 1234-abcd device x\n");
}

TEST(RunBatch, AMissingToolIsReported)
{
    JobFixture fx;
    Software e;
    // A tool missing from the tools folder is logged, but the rule still returns true.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "EseguiBatch", "w|gsar.exe|gsar.exe -sa -rb file.txt"));
    EXPECT_TRUE(fx.ErrorLog().contains("EseguiBatch: cannot run " + fx.app.path() + "/tools/gsar.exe"));
    // A switch with no store before it is a catalog fault.
    WriteWholeFile(fx.app.path() + "/tools/bcdedit.exe", "x");
    // The fault is raised even though a file with the tool's name exists, because the check is on
    // the command line itself.
    EXPECT_THROW(ExecuteRule(fx.job, e, "EseguiBatch", "w|bcdedit.exe|/set x"), RuleFault);
}

TEST(ExtractGuid, FirstLineWithBraces)
{
    JobFixture fx;
    WriteWholeFile(fx.Root() + "w/identifier", "nothing\nentry {a-1} and {b-2}\n{c-3}\n");
    // Only the first line that has braces is used, and on it the value expected is b-2, not a-1.
    // The identifier file is deleted after it is read.
    ExtractGuid(fx.job, fx.Root() + "w/");
    EXPECT_EQ(fx.job.ValoreIdentifier, "b-2");
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "w/identifier"));
}
} // namespace
