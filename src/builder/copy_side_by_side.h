#pragma once
#include "core/messages.h"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

// Files copied by a few threads at once (CopyFileProgress each, its temp
// file and rename, no sync): a tree of hundreds of small files waits mostly
// on each file's own system calls, and a large file beside them need not
// wait for them. The calling thread only reports.
namespace sidebyside {

struct FileCopy {
    QString Source;
    QString Target;
    qint64 Size = 0; // for the order (largest first) and the byte count
    int Group = 0;   // failures are told by group, see CopyFiles
};

struct Progress {
    QList<qsizetype> Taken; // the files taken up since the last report, in that order (positions in files)
    qsizetype FilesDone = 0;
    qsizetype Shown = -1; // the file last taken up, and how far its copy is
    qint64 ShownBytes = 0;
};

struct Outcome {
    std::vector<char> Done; // per file: copied whole and in place
    int FailedGroup = -1;   // -1: every file was copied
    Said Failure;           // why FailedGroup failed
};

// Copies every file with up to `threads` threads, groups side by side, with
// the outcome a copy one group after another would have: a file that
// fails ends its group and every later one (their copies still running stop
// where they are, their targets as they were), while the earlier groups go
// on to their end; the earliest group that failed is the outcome's. A stop
// (shouldStop) ends every copy; the earliest group not copied whole is then
// the one that failed. report runs on the calling thread, every 20 ms while
// the copy runs and once at the end.
Outcome CopyFiles(const QList<FileCopy>& files, int threads, const std::function<bool()>& shouldStop,
                  const std::function<void(const Progress&)>& report);

} // namespace sidebyside
