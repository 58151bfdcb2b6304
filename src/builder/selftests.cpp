/*
 * Runs self-tests of the build environment: staging-folder file operations, file and INI
 * operations on the USB drive, and whether the syslinux installer, genisoimage, 7z and wget run.
 * Each test logs its steps with LogLine, reports failures through the SelfTestUi callbacks and
 * returns whether it passed. The tests that need a file take menu.lst from the payload through
 * ExtractMenuLst, which unpacks it once into the payload cache and copies it where asked. Tests
 * that may run beside the staging test work in folders of their own, not the staging folder.
 * Missing tools are first extracted from the payload.
 */
#include "builder/selftests.h"
#include "core/file_primitives.h"
#include "core/program_settings.h"
#include "core/privileged.h"

#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

using namespace buildmsg;

namespace selftests {

namespace {

// The payload archive path; here it appears only in log lines.
QString Payload(const ProgramContext& program) { return program.appDir + "/VELKO_1"; }

// menu.lst of the payload, extracted once into the payload cache (the
// archive is solid: each extraction unpacks most of it), then copied where a
// test wants it. False when it is not there afterwards.
bool ExtractMenuLst(const ProgramContext& program, const QString& folder)
{
    LogLine("Procedure: extract archive " + Payload(program));
    const QString cached = buildsteps::CachedPayloadMembers(program.appDir, program.sevenZip, "e", {"menu.lst"});
    // An empty cache path or a cache without menu.lst means the member could not be extracted.
    if (cached.isEmpty() || !QFileInfo(cached + "/menu.lst").isFile())
        return false;
    // A menu.lst left at the target is removed first, so an old copy cannot pass for a new one.
    RemoveBeneath(folder, QStringLiteral("menu.lst"), Removing::File);
    return buildsteps::CopyOwnFile(cached + "/menu.lst", folder + "/menu.lst");
}

void FailWithFolder(const SelfTestUi& ui, const ResString& rs, const QString& folder)
{
    // When the resource cannot be formatted with the folder, no message is shown, though the
    // caller still counts the test as failed.
    if (auto t = FormatResStrict(rs, "%s", {folder}))
        ui.failure(*t);
}

bool HasOutput(const QString& program, const QStringList& args, const QString& workDir = {})
{
    const ToolResult r = RunTool(program, args, true, workDir);
    // A tool passes when it started and printed anything; its exit code is not looked at.
    return r.started && !r.output.isEmpty();
}

} // namespace

// An existing folder is emptied and a missing one is created; either way the menu.lst edit test
// runs only if the folder exists afterwards.
bool TestTempFolderOps(const ProgramContext& program, const QString& folder, const SelfTestUi& ui)
{
    bool result = true;
    Said why;
    if (QFileInfo(folder).isDir()) {
        LogLine("Deleting files from " + folder);
        if (!buildsteps::EmptyStagingFolder(program.appDir, folder, {}, &why)) {
            // Counts the files left behind so the log says how many could not be removed.
            const int left = CountFiles(folder, "*.*");
            LogLine(QStringLiteral("%1 files not removed from %2 (%3)").arg(left).arg(folder, why.english));
            ui.failure(Tr(rsfoldernoremove));
            result = false;
        } else {
            LogLine("All files deleted");
        }
    } else {
        LogLine("Create " + folder + " directory");
        if (QDir().mkdir(folder)) {
            LogLine("Directory created");
            // Only a folder this test created is recorded through RememberStagingFolder.
            buildsteps::RememberStagingFolder(program.appDir, folder);
        } else {
            LogLine("Directory not created");
            ui.failure(Tr(rsfoldernocreate));
            result = false;
        }
    }
    if (QFileInfo(folder).isDir()) {
        LogLine("Extract file from " + Payload(program));
        // The return value is not used: the isFile check below decides.
        ExtractMenuLst(program, folder);
        const QString menu = folder + "/menu.lst";
        if (QFileInfo(menu).isFile()) {
            LogLine("File extracted, modyfing...");
            {
                QFile f(menu);
                if (f.open(QIODevice::ReadWrite)) {
                    // A last line without its line end must not swallow ours.
                    const QByteArray old = f.readAll();
                    f.seek(f.size());
                    // A file holding "a" without a line end becomes "a\ntest text VELKO\n"; an
                    // empty file gets only the test line.
                    f.write(QByteArray(!old.isEmpty() && !old.endsWith('\n') ? "\n" : "") + "test text VELKO\n");
                }
            }
            buildsteps::StepPause(100);
            bool found = false;
            QFile f(menu);
            if (f.open(QIODevice::ReadOnly))
                for (QString l : QString::fromUtf8(f.readAll()).split('\n')) {
                    if (l.endsWith('\r'))
                        l.chop(1);
                    found = found || l == "test text VELKO";
                }
            if (found) {
                LogLine("File menu.lst modified");
            } else {
                LogLine("File menu.lst not modified");
                FailWithFolder(ui, rsfilenotmod, folder);
                result = false;
            }
        } else {
            LogLine("File not extracted");
            FailWithFolder(ui, rsfilenotext, folder);
            result = false;
        }
    }
    // menu.lst is removed whatever the outcome; the folder itself stays.
    RemoveBeneath(folder, QStringLiteral("menu.lst"), Removing::File);
    return result;
}

bool TestUsbFileOps(const ProgramContext& program, const QString& mountPoint, const SelfTestUi& ui)
{
    const QString root = mountPoint + "/";
    // Straight onto the drive: the staging folder belongs to the staging
    // test, which may be emptying it at the same time.
    ExtractMenuLst(program, mountPoint);
    // Set in both branches below; the INI part can only turn it to false.
    bool result;
    if (QFileInfo::exists(root + "menu.lst")) {
        LogLine("File copied in " + root);
        RemoveBeneath(root, QStringLiteral("menu.lst"), Removing::File);
        if (QFileInfo::exists(root + "menu.lst")) {
            LogLine("File not deleted from " + root);
            ui.failure(Tr(rsfilenoremoveusb));
            result = false;
        } else {
            LogLine("File deleted from " + root);
            result = true;
        }
    } else {
        LogLine("File not copied in " + root);
        ui.failure(Tr(rsfilenocopyusb));
        result = false;
    }
    LogLine("Creation INI file in " + root);
    const QString ini = root + "test_velko.ini";
    IniFile(ini).WriteString("test_sec", "test_ide", "test_text");
    if (QFileInfo::exists(ini)) {
        LogLine("File INI created");
        // The second write must replace the first value under the same key, which the read-back
        // checks.
        IniFile(ini).WriteString("test_sec", "test_ide", "test_text2");
        if (IniFile(ini).ReadString("test_sec", "test_ide") == "test_text2") {
            LogLine("File INI modified");
        } else {
            LogLine("File INI not Modified in " + root);
            ui.failure(Tr(rsfileininomodifyusb));
            result = false;
        }
        RemoveBeneath(root, QStringLiteral("test_velko.ini"), Removing::File);
        // A failed deletion of the INI file is left out of the log and does not fail the test.
        if (!QFileInfo::exists(ini))
            LogLine("File INI deleted");
    } else {
        LogLine("File INI not created in " + root);
        ui.failure(Tr(rsfileininocreateusb));
        result = false;
    }
    return result;
}

bool CheckSyslinux(const ProgramContext& program, bootable::UsbTarget& target, const SelfTestUi& ui)
{
    const QString installer = program.appDir + "/tools/syslinux_linux";
    if (!QFileInfo(installer).isFile()) {
        LogLine("Extract syslinux_linux");
        buildsteps::ExtractPayloadTool(program, "syslinux_linux");
        // The user is told only when the extraction did not produce the installer; the test then
        // fails below.
        if (!QFileInfo(installer).isFile())
            ui.message(FormatRes(rstoolmissed, "%s", {QStringLiteral("syslinux_linux")}));
    }
    if (!QFileInfo(installer).isFile())
        return false;
    LogLine("syslinux_linux found");
    // Makes the efi folder on the drive, because the installer is run with "/efi" as its folder
    // there.
    QDir().mkpath(target.MountPoint + "/efi");
    // Sets the installer to owner read and execute, group and others read only.
    QFile::setPermissions(installer, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ReadOther);
    // The user is asked only when sudo wants a password that is not held yet.
    if (!PrivilegesReady(program.Password(), [&] {
            if (ui.AskPassword)
                ui.AskPassword();
        })) {
        // The extracted installer is removed on this failure path too, as it is after the install.
        buildsteps::RemovePayloadTool(program, installer);
        return false;
    }
    const bootable::InstallResult r = bootable::InstallSyslinux(program, target, installer, "/efi", false);
    buildsteps::RemovePayloadTool(program, installer);
    if (!r.installed)
        LogLine("syslinux test failed: " + r.message.english);
    return r.installed;
}

bool CheckGenisoimage(const ProgramContext& program, const SelfTestUi& ui)
{
    Q_UNUSED(ui)
    const QString tool = program.appDir + "/tools/genisoimage";
    if (!QFileInfo(tool).isFile()) {
        LogLine("Extract genisoimage");
        buildsteps::ExtractPayloadTool(program, "genisoimage");
    }
    if (!QFileInfo(tool).isFile())
        return false;
    LogLine("genisoimage found");
    // A root of its own: the staging test empties and writes the staging
    // folder beside this one.
    QTemporaryDir root(QDir::tempPath() + "/velko-genisoimage-XXXXXX");
    // The image tree holds only menu.lst.
    if (!root.isValid() || !ExtractMenuLst(program, root.path()))
        return false;
    const QString iso = program.appDir + "/test_mkisofs.iso";
    // Our own test file: an old one must not pass.
    RemoveBeneath(program.appDir, QStringLiteral("test_mkisofs.iso"), Removing::File);
    // The tree holds no boot image, so genisoimage ends with an error after
    // writing most of the image: the test asks only whether it runs and
    // writes, so it writes straight to its own test file.
    RunTool(tool, bootable::GenisoimageArgs(iso, root.path()));
    LogLine("genisoimage executed");
    // Polls until the ISO disappears or lsof no longer shows it open, so the check below sees the
    // finished file.
    while (QFileInfo::exists(iso) && FileInUseByLsof(iso))
        buildsteps::StepPause(100);
    // Passes only if genisoimage left the ISO file behind, whatever its exit status.
    if (!QFileInfo(iso).isFile())
        return false;
    RemoveBeneath(program.appDir, QStringLiteral("test_mkisofs.iso"), Removing::File);
    return true;
}

// The bundled 7z in the program folder must print its help text.
bool Check7z(const ProgramContext& program) { return HasOutput(program.appDir + "/7z", {"--help"}); }

bool CheckWget(const ProgramContext& program, const std::function<bool(bool)>& ensure)
{
    // System wget is the default when there is no settings file or it lacks the SystemWget
    // setting.
    bool useSystem = true;
    if (QFileInfo::exists(ProgramSettings::PathIn(program.appDir))) {
        const ProgramSettings settings(program.appDir);
        if (settings.Has(Setting::SystemWget))
            useSystem = settings.Read(Setting::SystemWget);
    }
    const QString own = program.appDir + "/tools/wget/wget";
    // With an ensure callback, that callback decides availability from the choice; without it,
    // system wget must be found by FindProgram and the bundled one must exist as a file.
    const bool available = ensure ? ensure(useSystem)
                                  : (useSystem ? !FindProgram("wget").isEmpty() : QFileInfo(own).isFile());
    if (!available) {
        LogLine("Wget not found");
        return false;
    }
    LogLine("Wget found");
    if (useSystem)
        return HasOutput(FindProgram("wget"), {"-V"});
    // The bundled wget runs with its own folder as working directory.
    return HasOutput(own, {"-V"}, program.appDir + "/tools/wget");
}

} // namespace selftests
