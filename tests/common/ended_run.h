#pragma once
// What a run of the program killed while it wrote leaves, made by hand: its
// record in a folder and names carrying its token. Nobody holds its lock, so
// a later run takes it for ended; HoldRecord() holds the record locked, as a
// live run does, and Lock() the lock file in /tmp, as a live run of an
// earlier version did.
#include "core/run_mark.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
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
        for (const int fd : held_)
            ::close(fd);
    }
    // The run's record in folder (made if missing).
    void Record(const QString& folder) const
    {
        WriteWholeFile(folder + "/" + runmark::RecordName(token), runmark::RecordText(token));
    }
    // stem's temporary name as the run made it.
    QString Name(const QString& stem) const { return stem + ".velko-" + token + "-Ab12Cd"; }
    QString LockPath() const { return runmark::LockPath(token); }
    // Holds the run's lock file in /tmp from now on, as a live run of an
    // earlier version did.
    bool Lock()
    {
        lock_ = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        return lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) == 0;
    }
    // Holds the file name in folder locked from now on (made if missing), as
    // a live run holds its record: by default the record itself.
    bool HoldRecord(const QString& folder, const QString& name = {})
    {
        const QString path = folder + "/" + (name.isEmpty() ? runmark::RecordName(token) : name);
        if (!QFileInfo::exists(path))
            WriteWholeFile(path, runmark::RecordText(token));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        held_ << fd;
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }

private:
    int lock_ = -1;
    QList<int> held_;
};
