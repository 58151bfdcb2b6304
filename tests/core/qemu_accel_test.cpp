/*
 * Tests how a QEMU accelerator is chosen, using a shell script that stands first on PATH in place
 * of qemu-system-x86_64. The script answers --version, logs each guest start to runs.txt, and runs
 * a body chosen by each case, with $serial set to the path given as -serial file:. The fixture
 * points the machine seams at a temporary device file, a cache folder of its own and a 1.5 s probe
 * deadline. The cases check the probe's verdict, that no process is left behind, the cached answer
 * and re-probing when the version changes, a missing device, and forcing through the environment.
 * A last test runs the machine's real QEMU under tcg.
 */
#include "core/machine_seams.h"
#include "core/qemu_accel.h"
#include "scoped_env.h"
#include "testutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A folder with a fake qemu-system-x86_64 first on PATH, a stand-in KVM
// device, and a cache folder of its own.
class AccelFixture : public ::testing::Test {
protected:
    // Any failed step here stops the test before its body runs, so no case can run against a
    // half-built folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        bin_ = dir_.path() + "/bin";
        cache_ = dir_.path() + "/cache";
        QDir().mkpath(bin_);
        QDir().mkpath(cache_);
        device_ = dir_.path() + "/kvm";
        // An empty file is enough to stand for the device; a path that does not exist means no
        // device, as NoDeviceMeansTcgWithoutStartingQemu shows.
        WriteWholeFile(device_, "");
        runs_ = dir_.path() + "/runs.txt";
        machine_.kvmDevice = device_;
        machine_.qemuAccelCacheDir = cache_;
        machine_.qemuProbeTimeoutMs = 1500;
        // The fake's folder is put in front of PATH, so a lookup by name finds it before any
        // installed QEMU.
        path_ = std::make_unique<ScopedEnv>("PATH", (bin_ + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
        forced_ = std::make_unique<ScopedEnv>(QemuAccelVariable, QByteArray(), false);
    }
    // body: what the fake does when started as a guest (not for --version).
    // $serial is the file of -serial file:…; every guest start is counted.
    void FakeQemu(const QByteArray& body, const QByteArray& version = "7.2.0")
    {
        const QString fake = bin_ + "/qemu-system-x86_64";
        // --version exits before the log line, so version queries are never counted as guest
        // starts; the loop keeps what follows "file:" in the last such argument.
        WriteWholeFile(fake, "#!/bin/sh\n"
                             "if [ \"$1\" = --version ]; then echo 'QEMU emulator version " +
                                 version +
                                 " (fake)'; exit 0; fi\n"
                                 "echo run >> '" +
                                 runs_.toLocal8Bit() +
                                 "'\n"
                                 "serial=\n"
                                 "for a in \"$@\"; do case \"$a\" in file:*) serial=${a#file:};; esac; done\n" +
                                 body + "\n");
        // Without the owner's execute bit, a PATH lookup could not start the script.
        QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeUser);
    }
    int GuestRuns() const { return ReadWholeFile(runs_).count("run"); }

    QTemporaryDir dir_;
    QString bin_, cache_, device_, runs_;
    MachineSeams machine_;
    std::unique_ptr<ScopedEnv> path_, forced_;
};

} // namespace

TEST_F(AccelFixture, ProbeDecidesByWhatTheGuestPrinted)
{
    struct Case {
        const char* name;
        QByteArray body;
        const char* expected;
    };
    // Only the marker written to the serial file gives kvm; hanging, exiting at once and other
    // output all give tcg.
    const Case cases[] = {
        {"hangs", "exec sleep 60", "tcg"},
        {"exits at once", "exit 1", "tcg"},
        {"prints the probe's bytes", "printf 'VELKO-ACCEL-PROBE-OK\\r\\n' > \"$serial\"; exec sleep 60", "kvm"},
        {"prints something else", "printf 'host does not support requested feature\\n' > \"$serial\"; exec sleep 60",
         "tcg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache and the run log are cleared, so each case probes afresh and counts its starts
        // from zero.
        QFile::remove(QemuAccelCachePath(machine_));
        QFile::remove(runs_);
        FakeQemu(c.body);
        QElapsedTimer t;
        t.start();
        const QemuAccelChoice choice = ChooseQemuAccelerator("qemu-system-x86_64", machine_);
        // The probe never outlives its deadline (1.5 s here) by more than the kill.
        EXPECT_LT(t.elapsed(), 1500 + 2500);
        ASSERT_TRUE(choice.ok()) << choice.error.english.toStdString();
        EXPECT_EQ(choice.accel, c.expected);
        EXPECT_EQ(choice.how, "probed");
        EXPECT_EQ(GuestRuns(), 1);
    }
}

TEST_F(AccelFixture, HungProbeLeavesNoProcessBehind)
{
    const QString pidFile = dir_.path() + "/guest.pid";
    // Because of exec, sleep keeps the shell's PID, so the recorded $$ is the process the probe
    // must kill.
    FakeQemu("echo $$ > '" + pidFile.toLocal8Bit() + "'; exec sleep 60");
    EXPECT_EQ(ChooseQemuAccelerator("qemu-system-x86_64", machine_).accel, "tcg");
    const pid_t pid = ReadWholeFile(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 only checks that the process exists; a non-zero result means it is gone.
    EXPECT_NE(::kill(pid, 0), 0) << "the probe's QEMU still runs";
}

TEST_F(AccelFixture, AnswerIsCachedAcrossCallsAndKeyedByQemuAndDevice)
{
    FakeQemu("printf 'VELKO-ACCEL-PROBE-OK\\r\\n' > \"$serial\"; exec sleep 60");
    EXPECT_EQ(ChooseQemuAccelerator("qemu-system-x86_64", machine_).how, "probed");
    const QemuAccelChoice again = ChooseQemuAccelerator("qemu-system-x86_64", machine_);
    EXPECT_EQ(again.accel, "kvm");
    EXPECT_EQ(again.how, "cached");
    EXPECT_EQ(GuestRuns(), 1);
    const QByteArray cache = ReadWholeFile(QemuAccelCachePath(machine_));
    // The cache holds the --version line it was made for, and its last line is the answer.
    EXPECT_TRUE(cache.contains("QEMU emulator version 7.2.0 (fake)")) << cache.constData();
    EXPECT_TRUE(cache.endsWith("\nkvm\n")) << cache.constData();

    // Another QEMU is another question: probed anew.
    FakeQemu("exit 1", "8.2.1");
    // With version 8.2.1 the cached kvm no longer applies; the fake now exits at once, so tcg with
    // "probed" proves a new probe ran.
    const QemuAccelChoice other = ChooseQemuAccelerator("qemu-system-x86_64", machine_);
    EXPECT_EQ(other.accel, "tcg");
    EXPECT_EQ(other.how, "probed");
}

TEST_F(AccelFixture, NoDeviceMeansTcgWithoutStartingQemu)
{
    FakeQemu("printf 'VELKO-ACCEL-PROBE-OK\\r\\n' > \"$serial\"; exec sleep 60");
    machine_.kvmDevice = dir_.path() + "/no-such-kvm";
    const QemuAccelChoice c = ChooseQemuAccelerator("qemu-system-x86_64", machine_);
    EXPECT_EQ(c.accel, "tcg");
    EXPECT_EQ(c.how, "no kvm device");
    EXPECT_EQ(GuestRuns(), 0);
}

TEST_F(AccelFixture, EnvironmentForcesTheChoice)
{
    FakeQemu("exit 1");
    struct Case {
        QByteArray value;
        const char* accel;
        bool ok;
    };
    for (const Case& c :
         {Case{"kvm", "kvm", true}, Case{"tcg", "tcg", true}, Case{"hvf", "", false}, Case{"KVM,tcg", "", false}}) {
        SCOPED_TRACE(c.value.constData());
        ScopedEnv forced(QemuAccelVariable, c.value);
        const QemuAccelChoice choice = ChooseQemuAccelerator("qemu-system-x86_64", machine_);
        EXPECT_EQ(choice.ok(), c.ok);
        EXPECT_EQ(choice.accel, c.accel);
        if (c.ok) {
            EXPECT_EQ(choice.how, "forced");
            EXPECT_EQ(QemuAccelArguments(choice), QStringList({"-accel", c.accel}));
        } else {
            EXPECT_TRUE(choice.error.english.contains("VELKO_QEMU_ACCEL")) << choice.error.english.toStdString();
            EXPECT_TRUE(choice.error.english.contains(QString::fromLatin1(c.value)))
                << choice.error.english.toStdString();
            EXPECT_TRUE(QemuAccelArguments(choice).isEmpty());
        }
    }
    // Neither a forced choice nor a refused one starts the guest.
    EXPECT_EQ(GuestRuns(), 0);
}

// The probe's boot sector really prints its marker: run under TCG with the
// machine's own QEMU.
TEST(QemuAccelProbe, BootSectorPrintsTheMarkerUnderTcg)
{
    // Only these two folders are searched, so the fake placed on PATH by other tests cannot be
    // picked up.
    const QString qemu = QStandardPaths::findExecutable("qemu-system-x86_64", {"/usr/bin", "/usr/local/bin"});
    ASSERT_FALSE(qemu.isEmpty());
    const QByteArray s = QemuProbeBootSector();
    ASSERT_EQ(s.size(), 512);
    EXPECT_EQ(s.right(2), QByteArray("\x55\xaa"));
    // The deadline is generous because pure emulation can be slow on a busy machine.
    EXPECT_TRUE(ProbeQemuAccelerator(qemu, "tcg", 60'000));
}
