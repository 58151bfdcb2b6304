/*
 * Runs a 7z extraction early into a hidden scratch folder below the build root, then hands it over
 * when the same run is asked for. Start records the run's image, command, members and target
 * folder, plus the image's size and time. It then launches 7z on a worker thread that keeps its
 * output in chunks. Take finds a run by folder, waits for it, checks that nothing changed and
 * renames the scratch folder into the target; the run it finds is discarded either way. Discard
 * and the destructor stop and wait for a run before removing its scratch folder.
 */
#include "builder/extract_ahead.h"

#include "builder/rule_context.h"
#include "core/file_primitives.h"
#include "core/process.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

ExtractAhead::ExtractAhead(QString root) : root_(std::move(root)) {}

ExtractAhead::~ExtractAhead()
{
    for (const auto& run : runs_)
        Discard(*run);
}

void ExtractAhead::Discard(Run& run)
{
    // A run still going is of no use any more.
    *run.stop = true;
    // Waits only after stop is set, so the read loop ends soon, and before the removal below, so
    // nothing still writes into scratch.
    if (run.output.valid())
        run.output.wait();
    run.output = {};
    run.owned.LetGo();
    // Take clears scratch after a successful rename, so the folder that is now the entry's is not
    // removed here.
    if (!run.scratch.isEmpty())
        RemoveBeneath(root_, QFileInfo(run.scratch).fileName());
    run.scratch.clear();
    run.record.reset();
}

// The finished scratch folder (in the root) renamed to the entry's folder,
// both reached from the root's handle without a link at any step (the
// target's missing folders made so), never over anything standing there.
bool ExtractAhead::MoveIntoPlace(const QString& scratchName, const QString& target) const
{
    const UniqueFd root = OpenFolder(root_);
    const std::optional<QString> rel = RelativeBeneath(root_, target);
    if (!root.Valid() || !rel || rel->isEmpty())
        return false;
    // Example: rel "a/b/c" gives folder "a/b" and name "c"; rel "c" gives an empty folder and, as
    // lastIndexOf is -1, the name "c".
    const QString folder = rel->contains('/') ? rel->left(rel->lastIndexOf('/')) : QString();
    const UniqueFd to = MakeFoldersBeneath(root.Get(), folder);
    const QByteArray name = QFile::encodeName(rel->mid(rel->lastIndexOf('/') + 1));
    return to.Valid() && RenameNoReplaceAt(root.Get(), QFile::encodeName(scratchName), to.Get(), name);
}

void ExtractAhead::Start(const QString& sevenZip, const QString& workDir, const QString& archive,
                         const QString& command, const QStringList& members, const QString& folder,
                         const std::function<QStringList(const QString& into)>& argsInto)
{
    // One run per target folder: a second Start for the same folder is ignored, even with other
    // arguments.
    for (const auto& run : runs_)
        if (run->folder == folder)
            return;
    const QFileInfo image(archive);
    // No run when the image is not a file or the target already stands, even as a dangling link.
    if (!image.isFile() || QFileInfo::exists(QDir::cleanPath(folder)) || QFileInfo(QDir::cleanPath(folder)).isSymLink())
        return;
    // A hidden name no entry uses, made for this run alone.
    auto run = std::make_unique<Run>();
    run->record = std::make_unique<runmark::FolderRecord>(QDir::cleanPath(root_));
    if (run->record->Refused())
        return;
    QTemporaryDir made(runmark::NameBeside(QDir::cleanPath(root_) + "/.ahead", QStringLiteral("XXXXXX")));
    if (!made.isValid())
        return;
    // The folder outlives this object: Discard or the rename in Take decides its end.
    made.setAutoRemove(false);
    run->owned = runmark::OwnedName(*run->record, made.path());
    run->archive = archive;
    run->command = command;
    run->members = members;
    run->folder = folder;
    run->scratch = made.path();
    // Size and time are kept so that Take can tell whether the image changed after the run began.
    run->size = image.size();
    run->modified = image.lastModified();
    const QStringList args = argsInto(run->scratch + "/");
    // Everything is captured by value, and the shared stop flag stays alive for the thread even
    // after the Run is gone.
    run->output = std::async(std::launch::async, [sevenZip, workDir, args, stop = run->stop] {
        Output out;
        ProcessRunner p;
        p.SetProgram(sevenZip);
        p.SetArguments(args);
        if (QFileInfo(workDir).isDir())
            p.SetWorkingDirectory(workDir);
        if (!p.Start())
            return out;
        p.ReadAll([&](const QByteArray& chunk) { out.chunks << chunk; }, [stop] { return stop->load(); });
        // A stopped, crashed or non-zero run is not ok, so Take will not use it.
        out.ok = !stop->load() && !p.Crashed() && p.ExitCode() == 0;
        return out;
    });
    runs_.push_back(std::move(run));
}

std::optional<QByteArrayList> ExtractAhead::Take(const QString& archive, const QString& command,
                                                 const QStringList& members, const QString& folder)
{
    for (auto it = runs_.begin(); it != runs_.end(); ++it) {
        Run& run = **it;
        if (run.folder != folder)
            continue;
        std::optional<QByteArrayList> taken;
        // A run for this folder with another image, command or members is discarded, and nothing
        // is returned.
        if (run.archive == archive && run.command == command && run.members == members) {
            // get() blocks until 7z has finished.
            const Output out = run.output.valid() ? run.output.get() : Output{};
            const QFileInfo image(archive);
            const QString target = QDir::cleanPath(folder);
            if (out.ok && image.size() == run.size && image.lastModified() == run.modified &&
                (run.owned.LetGo(), MoveIntoPlace(QFileInfo(run.scratch).fileName(), target))) {
                // Clearing scratch keeps Discard from removing the folder now in place.
                run.scratch.clear();
                taken = out.chunks;
                ++taken_;
            }
        }
        Discard(run);
        runs_.erase(it);
        return taken;
    }
    return std::nullopt;
}
