#pragma once
// The next entry's first 7z run, started while the entry before it is still
// being installed: it writes into a private folder of its own below the
// build root, and its output is kept, not shown. When that entry's turn
// comes and its run is exactly the one that went ahead (same image, command,
// members and folder, the image unchanged, the folder still missing), the
// private folder is renamed into place and the kept output read as if 7z
// were running then; otherwise the work ahead is thrown away and 7z runs as
// always. Nothing another step sees depends on which of the two happened.
#include "core/run_mark.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>

class ExtractAhead {
public:
    // Private folders are made below root (the build root).
    explicit ExtractAhead(QString root);
    // Stops what still runs and removes every private folder left.
    ~ExtractAhead();
    ExtractAhead(const ExtractAhead&) = delete;
    ExtractAhead& operator=(const ExtractAhead&) = delete;

    // Starts 7z for members of archive bound for folder (ends with "/"),
    // unless that run already goes ahead or the folder exists; argsInto
    // gives the run's arguments for the folder it is to write into.
    void Start(const QString& sevenZip, const QString& workDir, const QString& archive, const QString& command,
               const QStringList& members, const QString& folder,
               const std::function<QStringList(const QString& into)>& argsInto);
    // The kept output of the run that went ahead for exactly these, its
    // files now in folder; nothing when there is no such run or it cannot
    // stand for the run due now (it failed, the image or folder changed).
    std::optional<QByteArrayList> Take(const QString& archive, const QString& command, const QStringList& members,
                                       const QString& folder);
    // How many runs were taken so far (for the tests).
    int Taken() const { return taken_; }

private:
    struct Output {
        bool ok = false; // started, not stopped, exit 0
        QByteArrayList chunks;
    };
    struct Run {
        QString archive, command, folder, scratch;
        QStringList members;
        qint64 size = -1;
        QDateTime modified;
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        std::future<Output> output;
        std::unique_ptr<runmark::FolderRecord> record; // while scratch stands
        runmark::OwnedName owned;                      // scratch, named in the record until it goes
    };
    void Discard(Run& run);
    bool MoveIntoPlace(const QString& scratchName, const QString& target) const;

    QString root_;
    std::vector<std::unique_ptr<Run>> runs_;
    int taken_ = 0;
};
