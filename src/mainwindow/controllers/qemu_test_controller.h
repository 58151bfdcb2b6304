#pragma once
#include "core/job.h"
#include "core/program_context.h"
#include "core/records.h"
#include "core/messages.h"
#include "mediatools/qemu_test.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>

class QThread;

inline constexpr ResString rsqemunowindow{
    "rsqemunowindow", "%s offers no window display (gtk or sdl): its window could not be seen. Install the package %s "
                      "(sudo apt-get install %s). The test is not started."};
inline constexpr ResString rsqemutestof{"rsqemutestof", "The QEMU test of %s"};
inline constexpr ResString rsqemurunningatclose{"rsqemurunningatclose", "%s is still running and will be ended."};
inline constexpr ResString rsqemutestended{"rsqemutestended", "The QEMU test was ended from the program"};

// What a test run came to; the controller has already told the user.
struct QemuTestOutcome {
    QemuTestKind kind = QemuTestKind::Iso;
    bool ran = false; // QEMU was started
    int exitCode = -1;
    Said error;                  // why it did not run, or how it failed
    QStringList lastLines;       // QEMU's last output lines
    bool driveUnmounted = false; // USB: the drive was unmounted for the run
    bool driveMounted = false;   // USB: and mounted again afterwards
};

// The QEmu menu's two test runs without widgets. The checks and questions
// that need the user run on the GUI thread; the accelerator probe, the
// virtual disk's format, the drive's unmount, QEMU itself (a child process
// that shows its own window) and the mount afterwards run on a worker, which
// gets an immutable copy of everything it needs. Every started run ends with
// finished(), also after an error.
class QemuTestController : public QObject {
    Q_OBJECT
public:
    explicit QemuTestController(const ProgramContext& program, QObject* parent = nullptr);
    // An ISO run still going is ended; a USB run (root's QEMU) is waited for.
    ~QemuTestController() override;

    bool Busy() const { return !worker_.isNull(); }
    // What runs, for the close question ("The QEMU test of /iso/x.iso");
    // empty while no test runs.
    QString RunningTest() const { return worker_ ? running_ : QString(); }
    // Ends the running test: the user's QEMU directly, root's QEMU through
    // the privileged runner (sudo hands the signal on). finished() follows.
    void Stop();

    // Test USB: boots the whole disk of the drive's partition.
    void TestUsb(const UsbInfoPtr& drive);
    // Test ISO: asks the image ("Open VELKO ISO") and boots it.
    void TestIso();

signals:
    // A run was handed to its worker: the window turns the test items off.
    void started(QemuTestKind kind);
    // QEMU is being started with these arguments (after its program).
    void qemuStarting(const QString& program, const QStringList& arguments);
    void reportLine(const QString& line);
    void finished(const QemuTestOutcome& outcome);

private:
    struct Job;
    bool Prepare(QemuSettings& settings);
    void Start(std::shared_ptr<const Job> job);
    static QemuTestOutcome Run(const Job& job, QemuTestController* self, const std::function<bool()>& stop);
    void Finish(const QemuTestOutcome& outcome);

    ProgramContext program_;
    QPointer<::Job> worker_;
    QString running_;
};

Q_DECLARE_METATYPE(QemuTestOutcome)
