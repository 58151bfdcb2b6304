/*
 * Builds the list of folders to clear of what earlier runs left behind, and runs the sweep on a
 * job. StartSweepFolders gives the program folder, its work folders and the download folder, each
 * once. SweepFolders passes each folder to leftovers::SweepTree or SweepFolder and gathers what
 * was kept, then reports it with one TellSwept call. StartLeftoverSweep wraps SweepFolders in a
 * job of the program's runner, so the caller does not wait.
 */
#include "mainwindow/controllers/start_sweep.h"

#include "core/job.h"
#include "core/leftover_sweep.h"
#include "core/program_context.h"

#include <QDir>

QList<SweptFolder> StartSweepFolders(const QString& appDir, const QString& downloadFolder)
{
    const QString app = QDir::cleanPath(appDir);
    // The program folder itself holds the payload's rebuild and the
    // connection test's output; CFG its settings, lists and catalogs (and the
    // credits below); tools the payload's tools and their folders.
    QList<SweptFolder> folders{{app, false},
                               {app + "/CFG", true},
                               {app + "/log", false},
                               {app + "/languages", false},
                               {app + "/tools", true}};
    // The download folder is compared after cleanPath, so "/opt/app/CFG/" matches the entry
    // "/opt/app/CFG" and is not swept a second time. The comparison is exact and case-sensitive.
    if (!downloadFolder.isEmpty()) {
        const QString downloads = QDir::cleanPath(downloadFolder);
        bool known = false;
        for (const SweptFolder& f : folders)
            known = known || f.path == downloads;
        if (!known)
            folders.append({downloads, false});
    }
    return folders;
}

void SweepFolders(const QList<SweptFolder>& folders, const std::function<void(const Said&)>& report)
{
    // The names kept from every folder are collected here, so TellSwept reports them once for the
    // whole sweep.
    leftovers::Swept kept;
    for (const SweptFolder& f : folders)
        kept << (f.below ? leftovers::SweepTree(f.path, report) : leftovers::SweepFolder(f.path, report));
    leftovers::TellSwept(kept, report);
}

Job* StartLeftoverSweep(const ProgramContext& program, const QList<SweptFolder>& folders,
                        std::function<void(const Said&)> report)
{
    // The lambda holds its own copy of the folder list and the moved report, so the caller's list
    // need not outlive the job. The job's result is always true.
    return program.Jobs().Run<bool>(program, nullptr,
                                    [folders, report = std::move(report)](OnceJob<bool>&) {
                                        SweepFolders(folders, report);
                                        return true;
                                    },
                                    {});
}
