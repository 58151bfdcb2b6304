#pragma once
// Helpers of the media-tool tests: the system's tools, and a "USB stick"
// for the format tests: a FAT32 image attached to a loop device, a sysfs folder that shows that device as partition 1
// of a removable disk, a kernel mount table that follows the umount and mount commands the fake sudo is asked to run
// (FAT cannot be mounted here), and the listings served except blkid, which reads the device for real.
#include "core/program_context.h"
#include "core/usb_detect.h"
#include "fake_sudo.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QByteArray kStickPassword = "s3cret pw;$(x)";

inline QString RunText(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(-1);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll()).trimmed();
}

// What md5sum or sha1sum says of the file.
inline QString SystemSum(const QString& tool, const QString& path) { return RunText(tool, {path}).section(' ', 0, 0); }

// A loop device over a file, detached again at the end.
class LoopDevice {
public:
    explicit LoopDevice(const QString& file)
    {
        int rc = -1;
        const QString out = RunText("losetup", {"-f", "--show", file}, &rc);
        if (rc == 0 && out.startsWith("/dev/loop"))
            device_ = out;
        else
            ADD_FAILURE() << "losetup: " << out.toStdString();
    }
    ~LoopDevice()
    {
        if (!device_.isEmpty())
            RunText("losetup", {"-d", device_});
    }
    const QString& device() const { return device_; }
    QString name() const { return QFileInfo(device_).fileName(); }

private:
    QString device_;
};

// A sysfs tree: disks and their partitions, and the majmin links of the
// devices the mount table names.
class FakeSysfs {
public:
    // Shows this tree to the program as the machine's sysfs.
    void Install(ProgramContext& program) const { program.machine->sysfsRoot = dir_.path(); }
    void AddDisk(const QString& disk)
    {
        const QString d = dir_.path() + "/devices/virtual/block/" + disk;
        QDir().mkpath(d);
        QDir().mkpath(dir_.path() + "/class/block");
        QFile::link(d, dir_.path() + "/class/block/" + disk);
    }
    // name a partition of disk (or, with disk empty, a whole disk itself).
    void AddPartition(const QString& disk, const QString& name, const QString& majMin = {})
    {
        if (disk.isEmpty()) {
            AddDisk(name);
            return;
        }
        AddDisk(disk);
        const QString p = dir_.path() + "/devices/virtual/block/" + disk + "/" + name;
        QDir().mkpath(p);
        WriteWholeFile(p + "/partition", "1\n");
        QFile::link(p, dir_.path() + "/class/block/" + name);
        if (!majMin.isEmpty()) {
            QDir().mkpath(dir_.path() + "/dev/block");
            QFile::link(p, dir_.path() + "/dev/block/" + majMin);
        }
    }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

class FakeStick {
public:
    FakeStick()
    {
        image_ = dir_.path() + "/stick.img";
        RunText("truncate", {"-s", "100M", image_});
        int rc = -1;
        const QString said = RunText("mkfs.vfat", {"-F", "32", "-n", "OLDSTICK", "-i", "1A2B3C4D", image_}, &rc);
        EXPECT_EQ(rc, 0) << said.toStdString();
        loop_ = std::make_unique<LoopDevice>(image_);
        sudo.Allow({"mkfs.vfat"});
        mountBase = dir_.path() + "/mnt/VELKO";
        currentMount = dir_.path() + "/drive";
        QDir().mkpath(currentMount);
    }
    // Shows the stick to the program: the machine's mount table and listings
    // are the stick's.
    void Install(ProgramContext& program)
    {
        program.machine->mountTable = [this]() -> std::optional<QString> { return MountTable(); };
        program.machine->listings = [this](const QString& tool, const QStringList& args) -> std::optional<QByteArray> {
            if (tool == "blkid")
                return std::nullopt;
            QMutexLocker l(&lock_);
            return served_.value((QStringList{tool} + args).join(' '));
        };
    }
    const QString& device() const { return loop_->device(); }
    QString name() const { return loop_->name(); }
    const QString& image() const { return image_; }
    QString folder() const { return dir_.path(); }
    void ServeListing(const QStringList& cmd, const QByteArray& out)
    {
        QMutexLocker l(&lock_);
        served_[cmd.join(' ')] = out;
    }

    // The mount table: the stick at currentMount until sudo is asked to
    // unmount it (unless stuckAt keeps it mounted there), then where sudo
    // was asked to mount it; extra lines first.
    QString MountTable() const
    {
        QString where = currentMount;
        for (const QStringList& c : sudo.Commands()) {
            const QString prog = QFileInfo(c.value(0)).fileName();
            if (prog == "umount" && c.contains(device()))
                where.clear();
            if (prog == "mount" && c.size() >= 3 && c[c.size() - 2] == device())
                where = c.last();
        }
        QString table = extraMounts;
        table += "22 1 0:21 / /proc rw - proc proc rw\n";
        if (!stuckAt.isEmpty())
            table += "40 22 7:0 / " + stuckAt + " rw,relatime - vfat " + device() + " rw\n";
        if (!where.isEmpty())
            table += "41 22 7:0 / " + where + " rw,relatime - vfat " + device() + " rw\n";
        return table;
    }
    QString Blkid(const QString& tag) const { return RunText("blkid", {"-p", "-o", "value", "-s", tag, device()}); }
    // Commands sudo was asked to run whose program is one of these.
    QList<QStringList> CommandsOf(const QStringList& programs) const
    {
        QList<QStringList> out;
        for (const QStringList& c : sudo.Commands())
            if (programs.contains(QFileInfo(c.value(0)).fileName()))
                out << c;
        return out;
    }

    FakeSudo sudo{kStickPassword};
    QString mountBase;
    QString currentMount;
    QString stuckAt;     // a second mount the unmount does not end
    QString extraMounts; // lines put first (a system disk's "/")

private:
    QTemporaryDir dir_;
    QString image_;
    std::unique_ptr<LoopDevice> loop_;
    mutable QMutex lock_;
    QMap<QString, QByteArray> served_;
};

// A program folder with scripted prompts, the stick, and sysfs showing the
// stick's loop device as partition 1 of a disk "stick".
struct StickCase {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    FakeStick stick;
    FakeSysfs sys;

    StickCase()
    {
        app.Context().prompts = prompts;
        sys.Install(app.Context());
        stick.Install(app.Context());
        sys.AddPartition("stick", stick.name());
    }
};
