/*
 * Runs partition searches and reloads of the drive records on a worker job, and installs their
 * results on the object's own thread. Start stores the job in worker_, and its done callback
 * clears worker_, hands the Scan to the caller's handler, and then runs a reload that was asked
 * for while the job was busy. Search and StartReload copy the context, the mount base and the
 * lists into the worker's lambda, so the worker reads no members. Reload posts itself to the
 * object's thread, so worker_ and reloadPending_ are only touched there.
 */
#include "mainwindow/controllers/drive_controller.h"

#include "core/logs.h"
#include "core/privileged.h"
#include "core/sudo_mount.h"

#include <QMetaObject>

DriveController::DriveController(const ProgramContext& program, QObject* parent) : QObject(parent), program_(program) {}

DriveController::~DriveController()
{
    // Stops a running job and waits for it, so no callback capturing this runs after destruction.
    if (worker_)
        program_.Jobs().StopAndWait(worker_);
}

void DriveController::Start(std::function<Scan()> work, std::function<void(Scan&&)> done)
{
    worker_ = program_.Jobs().Run<Scan>(
        program_, this, [work = std::move(work)](OnceJob<Scan>&) { return work(); },
        [this, done = std::move(done)](Scan scan) {
            // Cleared before done runs, so Busy() is false in the handler and a slot may start a
            // new search from there.
            worker_ = nullptr;
            done(std::move(scan));
            // done may already have started a new job; the pending reload then stays set and runs
            // when that job ends.
            if (reloadPending_ && !worker_) {
                reloadPending_ = false;
                StartReload();
            }
        });
}

bool DriveController::Search(bool ntfs)
{
    if (worker_)
        return false;
    // Cleared at once, so Devices() and UsbList() read empty while the search runs.
    devices_.clear();
    list_.clear();
    const ProgramContext ctx = program_;
    const QString base = mountBase_;
    Start(
        [ctx, base, ntfs] {
            Scan scan;
            // The password box shows on the GUI thread while this thread waits.
            if (!PrivilegesReady(ctx.Password(), [&ctx] { AskSudoPassword(ctx, false); })) {
                // A refusal yields empty lists with refused set; the done handler still installs
                // them and emits searchFinished.
                scan.refused = true;
                return scan;
            }
            QString fdisk;
            scan.devices = SearchUsbPartitions(ctx, ntfs, &fdisk);
            if (!scan.devices.isEmpty()) {
                LogLine(QStringLiteral("Load USB parameters"));
                scan.list = LoadUsbParameters(ctx, scan.devices, fdisk, {}, base);
            }
            return scan;
        },
        [this](Scan&& scan) {
            devices_ = scan.devices;
            list_ = scan.list;
            emit searchFinished(devices_, scan.refused);
        });
    return true;
}

void DriveController::Reload()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Several calls while busy collapse into one reload, started by the running job's done
            // callback.
            if (worker_)
                reloadPending_ = true;
            else
                StartReload();
        },
        Qt::AutoConnection);
}

void DriveController::StartReload()
{
    // Without devices no job starts, but reloaded is still emitted.
    if (devices_.isEmpty()) {
        emit reloaded();
        return;
    }
    const ProgramContext ctx = program_;
    const QString base = mountBase_;
    const QStringList devices = devices_;
    const UsbInfoList previous = list_;
    Start(
        [ctx, base, devices, previous] {
            Scan scan;
            scan.devices = devices;
            // Mounting may need the password once more (a drive that was
            // unmounted by the job).
            PrivilegesReady(ctx.Password(), [&ctx] { AskSudoPassword(ctx, false); });
            scan.list = LoadUsbParameters(ctx, devices, QString(), previous, base);
            return scan;
        },
        [this](Scan&& scan) {
            // A search that started meanwhile would have replaced the devices.
            if (scan.devices == devices_)
                list_ = scan.list;
            // Emitted even when the list was not installed because the devices changed.
            emit reloaded();
        });
}
