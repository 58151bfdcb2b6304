#pragma once
// A disc writer for tests: cdrskin's emulated drive on a file
// (dev=stdio:FILE, with "--allow_emulated_drives" leading every call). The
// scan is served as recorded output, since emulated drives never show in a
// bus scan; every other unprivileged call of cdrskin runs for real through
// the listing seam. cdrskin refuses stdio files to root, so when the tests
// run as root the tool runs as nobody (uid 65534): here through the seam,
// and inside the fake sudo for the privileged calls. The target lies in a
// folder nobody owns, below /tmp (every parent searchable). The images are
// the test's user's own, for him alone (0600): the tool, as the burn hands
// it to it, reads an image from the file the program opened, and could not
// open it by its path.
#include "core/program_context.h"
#include "core/process.h"
#include "fake_sudo.h"
#include "mediatools/burner_query.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <unistd.h>

class EmulatedBurner {
public:
    static constexpr int Nobody = 65534;

    EmulatedBurner() : dir_(QStringLiteral("/tmp/velko-burner-XXXXXX"))
    {
        QFile::setPermissions(dir_.path(), QFile::Permissions(0x7755));
        target_ = dir_.path() + "/target.iso";
        WriteWholeFile(target_, QByteArray()); // empty: a blank disc
        QDir(dir_.path()).mkpath(QStringLiteral("tree"));
        WriteWholeFile(dir_.path() + "/tree/readme.txt", "a disc for the burner tests\n");
        GiveToTool(dir_.path());
        image_ = MakeImage(QStringLiteral("velko image.iso"));
        scan_ = "cdrskin 1.5.4 : limited cdrecord compatibility wrapper for libburn\n"
                "cdrskin: scanning for devices ...\n"
                "cdrskin: ... scanning for devices done\n"
                "\t" +
                Device().toUtf8() + "\t  0) 'YOYODYNE' 'WARP DRIVE' 'FX01' Removable CD-ROM\n";
    }
    // Shows the drive to the program: the machine's listings answer the
    // burner's queries from it.
    void Install(ProgramContext& program)
    {
        program.machine->listings = [this](const QString& tool, const QStringList& args) -> std::optional<QByteArray> {
            if (tool != QLatin1String("cdrskin"))
                return std::nullopt;
            {
                QMutexLocker l(&lock_);
                calls_ << args;
            }
            if (args.contains(QStringLiteral("-scanbus")))
                return scan_;
            return RunAsTool(args).output;
        };
    }

    static bool Root() { return ::geteuid() == 0; }
    // The tool value of the tests.
    static BurnerTool Tool()
    {
        return BurnerTool{QStringLiteral("cdrskin"), {QStringLiteral("--allow_emulated_drives")}};
    }
    // Lets the fake sudo run cdrskin (as nobody when the tests run as root).
    static void Prepare(FakeSudo& sudo)
    {
        sudo.Allow({QStringLiteral("cdrskin")});
        if (Root())
            sudo.RunAs(Nobody);
    }

    QString Dir() const { return dir_.path(); }
    QString Target() const { return target_; }
    QString Device() const { return QStringLiteral("stdio:") + target_; }
    QString Image() const { return image_; }
    // Replaces the recorded scan output.
    void SetScan(const QByteArray& output) { scan_ = output; }
    // The arguments of each cdrskin call that went through the seam.
    QList<QStringList> Calls() const
    {
        QMutexLocker l(&lock_);
        return calls_;
    }

    // A small ISO in the folder (or in another one), the test's user's
    // alone.
    QString MakeImage(const QString& name, const QString& folder = {})
    {
        const QString path = (folder.isEmpty() ? dir_.path() : folder) + "/" + name;
        QProcess::execute(QStringLiteral("genisoimage"),
                          {QStringLiteral("-quiet"), QStringLiteral("-R"), QStringLiteral("-V"),
                           QStringLiteral("BURNTEST"), QStringLiteral("-o"), path, dir_.path() + "/tree"});
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }
    // Files made later (a new target) belong to the tool's user too.
    static void GiveToTool(const QString& path)
    {
        if (Root())
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), path});
    }
    // cdrskin with the tool value's arguments, as the tool's user.
    static ToolResult RunAsTool(const QStringList& args)
    {
        if (!Root())
            return RunTool(QStringLiteral("/usr/bin/cdrskin"), args);
        return RunTool(QStringLiteral("setpriv"),
                       QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/cdrskin")} +
                           args);
    }

private:
    QTemporaryDir dir_;
    QString target_;
    QString image_;
    QByteArray scan_;
    mutable QMutex lock_;
    QList<QStringList> calls_;
};
