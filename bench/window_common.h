#pragma once
// What the window benches share: a program folder to start in, prompts that
// answer yes and print their messages, and a wait for posted events and
// layouts to settle.
#include "bench_common.h"
#include "core/ini.h"
#include "core/listing.h"
#include "core/ui_prompts.h"
#include "mainwindow/controllers/drive_controller.h"
#include "mainwindow/formmain.h"
#include "program_main.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QStorageInfo>
#include <QProcess>
#include <cstdio>
#include <functional>
#include <memory>

// A copy of the assembled program folder in dir, past its first start.
inline void PrepareProgramFolder(const QString& dir)
{
    QProcess::execute("cp", {"-a", QStringLiteral(VELKO_APPDIR) + "/.", dir});
    QDir(dir).mkpath("log");
    IniFile(dir + "/CFG/VELKO.ini").WriteString("Settings", "UEFI", "GRUB2"); // not a first start
}

class QuietPrompts : public UiPrompts {
public:
    void message(const QString& title, const QString& text, Severity) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
    bool confirm(const QString&, const QString&) override { return true; }
    std::optional<QString> askText(const QString&, const QString&, bool) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileChoice&) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return std::nullopt; }
    bool openUrl(const QUrl&) override { return false; }
    void requestQuit(int) override {}
};

// Activation changes the font; the layouts settle over a few rounds.
inline void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The program's own start-up in this process on appDir with quiet prompts;
// onStarted runs once the window is up, and should close it.
inline int RunProgram(const QString& appDir, std::function<void(TFormMain&)> onStarted)
{
    static char arg0[] = "velko";
    char* argv[] = {arg0, nullptr};
    ProgramOptions o;
    o.appDir = appDir;
    o.prompts = std::make_shared<QuietPrompts>();
    o.onStarted = std::move(onStarted);
    return ProgramMain(1, argv, o);
}

// A drive for the window's builds without a search: the folder, shown
// mounted from device in the served mount table, chosen in the drive combo,
// its system calls stand-ins (bench_common.h). Its record may be changed.
inline UsbInfoPtr ChooseStandInDrive(TFormMain& form, const QString& drive, const QString& device, const QString& uuid)
{
    const QString table = "40 1 0:51 / " + drive + " rw - vfat " + device + " rw\n";
    form.Program().machine->mountTable = [table]() -> std::optional<QString> { return table; };
    bootable::SetDriveOps(bench::StandInDriveOps(drive));
    auto record = std::make_shared<USB_info>();
    record->MountPoint = drive;
    record->Device = device;
    record->Uuid = uuid;
    record->Label = QStringLiteral("VELKO");
    record->PartitionType = QStringLiteral("FAT32");
    record->Bus = QStringLiteral("usb");
    const QStorageInfo space(drive);
    record->TotalBytes = space.bytesTotal();
    record->FreeBytes = space.bytesAvailable();
    form.Drive().SetUsbList({record});
    auto* combo = form.findChild<QComboBox*>("USBCombo");
    combo->clear();
    combo->addItem(device);
    return record;
}

// Puts the real drive operations and the form's real mount table back.
inline void DropStandInDrive(TFormMain& form)
{
    bootable::ResetDriveOps();
    form.Program().machine->mountTable = nullptr;
}
