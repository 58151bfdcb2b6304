#pragma once
// What a run of the program killed while it wrote leaves, made by hand: its
// record in a folder (0600, as a run makes it) and names carrying its token,
// the record listing those Own() names as the run's own. Nobody holds its
// lock, so a later run takes it for ended; HoldRecord() holds the record
// locked, as a live run does, and Lock() the lock file in /tmp, as a live
// run of an earlier version did. RecordEarlier() writes the record as the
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
#include <sys/stat.h>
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
        const QString path = folder + "/" + runmark::RecordName(token);
        if (!QFileInfo::exists(path))
            WriteWholeFile(path, runmark::RecordText(token));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The record as the earlier version wrote it (0644), listing nothing.
    void RecordEarlier(const QString& folder) const
    {
        WriteWholeFile(folder + "/" + runmark::RecordName(token), runmark::EarlierRecordText(token));
    }
    // The entry name of folder listed in the run's record there (made if
    // missing) as the run's own, with its type and inode.
    void Own(const QString& folder, const QString& name) const
    {
        Record(folder);
        struct stat st {};
        if (::lstat(QFile::encodeName(folder + "/" + name).constData(), &st) != 0)
            return;
        QFile record(folder + "/" + runmark::RecordName(token));
        if (record.open(QIODevice::Append))
            record.write(runmark::OwnLine(S_ISDIR(st.st_mode) ? 'd' : 'f', st.st_ino, QFile::encodeName(name)));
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
