#pragma once
// What a run of the program killed while it wrote leaves, made by hand: its
// record in a folder and names carrying its token. Nobody holds its lock, so
// a later run takes it for ended; Lock() holds it, as a live run would.
#include "core/run_mark.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

struct EndedRun {
    QString token = QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));

    EndedRun() = default;
    EndedRun(const EndedRun&) = delete;
    EndedRun& operator=(const EndedRun&) = delete;
    ~EndedRun()
    {
        if (lock_ >= 0) {
            ::unlink(QFile::encodeName(LockPath()).constData());
            ::close(lock_);
        }
    }
    // The run's record in folder (made if missing).
    void Record(const QString& folder) const
    {
        WriteWholeFile(folder + "/" + runmark::RecordName(token), runmark::RecordText(token));
    }
    // stem's temporary name as the run made it.
    QString Name(const QString& stem) const { return stem + ".velko-" + token + "-Ab12Cd"; }
    QString LockPath() const { return runmark::LockPath(token); }
    // Holds the run's lock from now on, as a live run does.
    bool Lock()
    {
        lock_ = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int lock_ = -1;
};
