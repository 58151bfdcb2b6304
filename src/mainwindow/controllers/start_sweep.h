#pragma once
// What killed runs of the program left where it saves outside a drive,
// removed when the program starts.
//
// Every temp name and private folder the program makes in the program
// folder (settings, lists, catalogs and their backup in CFG, the report and
// the member look-ups in log, payload tools, translations, the payload's
// rebuild) and in the download folder (the resume record beside a ".temp",
// a download's unpack folder) carries the run's token beside the run's
// record (core/run_mark.h). A build sweeps the drive, the ISO's folder and
// the staging folder it uses; these folders are swept at every start
// instead, on a thread of their own, so the window shows meanwhile.
#include "core/messages.h"

#include <QList>
#include <QString>
#include <functional>

class Job;
struct ProgramContext;

struct SweptFolder {
    QString path;
    bool below = false; // the folders below it too (never through a link)
};

// The program folder's own folders the program saves into, and the
// download folder (empty: none), each once.
QList<SweptFolder> StartSweepFolders(const QString& appDir, const QString& downloadFolder);

// Removes what ended runs left in the folders, telling report each line
// (each name removed, then one line for names earlier versions left, which
// are kept); every line also goes to the day log.
void SweepFolders(const QList<SweptFolder>& folders, const std::function<void(const Said&)>& report = {});

// Runs SweepFolders as a job of the program's runner and returns at once;
// the lines go to the day log, and to report on the job's thread.
Job* StartLeftoverSweep(const ProgramContext& program, const QList<SweptFolder>& folders,
                        std::function<void(const Said&)> report = {});
