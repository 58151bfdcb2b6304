#pragma once
// The checks run before a build (and from the File menu): the staging folder
// can be emptied and written, files can be copied to and edited on the
// drive, the boot-loader installer works on the partition, genisoimage makes
// an image, 7z and wget answer. Each returns true or false, logs its steps,
// and hands its failure text (where the check has one) to the caller, who puts
// it into status panel 1 and the report memo. They can run beside each
// other: each has a folder of its own, and menu.lst of the payload is
// extracted once into the payload cache and copied from there.
#include "builder/bootable.h"

#include <QString>
#include <functional>

namespace selftests {

struct SelfTestUi {
    std::function<void(const QString&)> Failure; // failure text: panel 1 + report memo
    std::function<void(const QString&)> Message; // a message box ("syslinux_linux missed!")
    std::function<bool()> AskPassword;           // asks the sudo password when the holder has none
    void failure(const QString& t) const
    {
        if (Failure)
            Failure(t);
    }
    void message(const QString& t) const
    {
        if (Message)
            Message(t);
    }
};

bool TestTempFolderOps(const ProgramContext& program, const QString& tempFolder, const SelfTestUi& ui = {});
// menu.lst goes from the payload cache straight onto the drive.
bool TestUsbFileOps(const ProgramContext& program, const QString& mountPoint, const SelfTestUi& ui = {});
// Installs the loader into the folder /efi of the partition (the same
// installer call and the same unmount/install/mount sequence as the bootable
// step). target.MountPoint is kept.
bool CheckSyslinux(const ProgramContext& program, bootable::UsbTarget& target, const SelfTestUi& ui = {});
// genisoimage makes an image of a root folder of its own (not the staging
// folder, which the staging test uses at the same time).
bool CheckGenisoimage(const ProgramContext& program, const SelfTestUi& ui = {});
bool Check7z(const ProgramContext& program);
// useSystemWget: [Download] repo of VELKO.ini (default true). ensure: makes
// wget available (the tools wrapper); when empty, the system wget must be on
// the path or the program's copy in tools/wget.
bool CheckWget(const ProgramContext& program, const std::function<bool(bool useSystemWget)>& ensure = {});

} // namespace selftests
