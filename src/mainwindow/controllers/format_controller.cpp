/*
 * Formats a chosen USB partition as FAT32 through a TExec job and an ext2 persistence file through
 * a worker job, after asking the user through the prompts. FormatUsb checks that the drive is
 * mounted, asks, emits report and panel text, and starts the job; the job's OnDone clears job_ and
 * forwards formatEnded. FormatPersistence picks the file, checks it, asks, runs
 * FormatPersistenceFile on a worker and then shows the result. Running() covers both jobs, so
 * neither starts while the other runs.
 */
#include "mainwindow/controllers/format_controller.h"

#include "core/logs.h"
#include "core/sudo_mount.h"
#include "core/ui_prompts.h"
#include "mainwindow/controllers/build_messages.h"

namespace {
constexpr ResString rsformatpers{"rsformatpers", "Format persistence"};
constexpr ResString rsformatpersask{"rsformatpersask", "Make an empty ext2 file system in %s, labelled \"%s\"?\n"
                                                       "Everything stored in the file is lost."};
constexpr ResString rsformatpersdone{"rsformatpersdone", "%s now holds an empty ext2 file system labelled \"%s\"."};
constexpr ResString rsformatpersfailed{"rsformatpersfailed", "%s was not formatted: %s"};
constexpr ResString rsmke2fsended{"rsmke2fsended", "mke2fs ended with %d"};
constexpr ResString rstoolendedwith{"rstoolendedwith", "%s ended with %d"};
constexpr ResString rsdrivenotmounted{"rsdrivenotmounted", "the drive could not be mounted on %s"};
constexpr ResString rsdrivereadsas{"rsdrivereadsas",
                                   "the drive reads as %s labelled \"%s\", not vfat labelled \"VELKO\""};
constexpr ResString rsnofilesystem{"rsnofilesystem", "no file system"};
} // namespace

// Checks in a fixed order and reports the first failure: refusal, umount exit, mkfs exit, mount,
// then file system and label; empty when all pass. Example: umountExit 0, mkfsExit 1 and output
// "bad" give "mkfs.vfat ended with 1: bad".
QString FormatFailureText(const FormatResult& r)
{
    if (!r.refusal.isEmpty())
        return r.refusal.shown;
    const QString said = r.output.isEmpty() ? QString() : ": " + r.output;
    if (r.umountExit != 0)
        return FormatRes(rstoolendedwith, "%s %d", {QStringLiteral("umount"), r.umountExit}) + said;
    if (r.mkfsExit != 0)
        return FormatRes(rstoolendedwith, "%s %d", {QStringLiteral("mkfs.vfat"), r.mkfsExit}) + said;
    // A mount failure names only the folder; the tool output is not added.
    if (!r.mounted)
        return FormatRes(rsdrivenotmounted, "%s", {r.mountFolder});
    // An empty fsType shows as "no file system", e.g. "the drive reads as no file system labelled
    // ...".
    if (r.fsType != QLatin1String("vfat") || r.label != QLatin1String("VELKO"))
        return FormatRes(rsdrivereadsas, "%s %s", {r.fsType.isEmpty() ? Tr(rsnofilesystem) : r.fsType, r.label});
    return {};
}

FormatController::FormatController(const ProgramContext& program, QObject* parent) : QObject(parent), program_(program)
{
    // Registered so FormatResult can be carried by signals between threads.
    qRegisterMetaType<FormatResult>();
}

FormatController::~FormatController()
{
    // Each job that still exists is stopped and waited for.
    if (job_)
        program_.Jobs().StopAndWait(job_);
    if (persistence_)
        program_.Jobs().StopAndWait(persistence_);
}

bool FormatController::FormatUsb(const FormatRequest& request)
{
    if (Running())
        return false;
    UiPrompts& ui = program_.Prompts();
    const QString label = request.LabelText;
    // A combo reading "USB" or a missing record leaves the mount folder empty, which leads to the
    // message and a new search below.
    const bool chosen = request.ComboText != QLatin1String("USB") && request.Drive;
    const QString mountFolder = chosen ? request.Drive->MountPoint : QString();
    if (mountFolder.isEmpty() || !IsMountPoint(program_.Machine(), mountFolder)) {
        ui.message(Tr(rsinfotitlebox), Tr(buildfront::rsnousb), Severity::Information);
        emit searchDrives();
        return false;
    }
    // Answering No returns false without emitting any signal.
    if (!ui.confirm(Tr(rsformatusb) + " FAT32", FormatRes(rsformattheunit, "%s", {label})))
        return false;
    emit reportLine(FormatRes(rsformatstart, "%s", {label}));
    LogLine("Format " + request.ComboText);
    emit panelText(FormatRes(rsformatting, "%s", {label}));

    FormatJob description;
    description.Device = request.ComboText;
    description.LabelText = label;
    // Drive is present here, since an empty mount folder returned above.
    description.Uuid = request.Drive->Uuid;
    description.SearchedDevices = request.SearchedDevices;
    description.MountBase = request.MountBase;
    auto* job = new TExec(program_, description);
    connect(job, &TExec::OnDone, this, [this](const QString& labelText, const FormatResult& result) {
        job_.clear();
        emit formatEnded(labelText, result);
    });
    // Set before formatStarted, so slots reacting to it see Running() true.
    job_ = job;
    emit formatStarted();
    program_.Jobs().Start(job);
    return true;
}

void FormatController::FormatPersistence()
{
    if (Running())
        return;
    UiPrompts& ui = program_.Prompts();
    FileChoice choice;
    choice.title = Tr(rsloadpers);
    choice.start = program_.appDir;
    const auto file = ui.chooseFile(choice);
    // A cancelled dialog or an empty path ends quietly.
    if (!file || file->isEmpty())
        return;
    const QString title = Tr(rsformatpers);
    // The log gets the English reason; the user sees the translated one.
    if (const Said why = PersistenceRefusal(program_.Machine(), *file); !why.isEmpty()) {
        LogLine("Persistence file " + *file + " refused: " + why.english);
        ui.message(title, why.shown, Severity::Error);
        return;
    }
    if (!ui.confirm(title, FormatRes(rsformatpersask, "%s %s", {*file, PersistenceLabel(*file)})))
        return;
    // Running() reads this flag, so no second persistence or USB format starts until the result
    // arrives.
    persistenceRunning_ = true;
    const QString path = *file;
    persistence_ = program_.Jobs().Run<PersistenceResult>(
        program_, this, [path](OnceJob<PersistenceResult>& job) { return FormatPersistenceFile(job.Program(), path); },
        [this, title, path](PersistenceResult result) {
            // Both cleared before the message, so a new format can start from there.
            persistence_ = nullptr;
            persistenceRunning_ = false;
            UiPrompts& prompts = program_.Prompts();
            // On failure the reason is the refusal if any, else the exit code with the output on
            // its own line, e.g. exit 1 and output "x" give "mke2fs ended with 1" then "x".
            if (result.Success())
                prompts.message(title, FormatRes(rsformatpersdone, "%s %s", {path, result.label}),
                                Severity::Information);
            else
                prompts.message(title,
                                FormatRes(rsformatpersfailed, "%s %s",
                                          {path, result.refusal.isEmpty()
                                                     ? FormatRes(rsmke2fsended, "%d", {result.exitCode}) +
                                                           (result.output.isEmpty() ? QString() : "\n" + result.output)
                                                     : result.refusal.shown}),
                                Severity::Error);
            // Emitted after the message call, with the full result.
            emit persistenceEnded(result);
        });
}
