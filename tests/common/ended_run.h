#pragma once
// What a run of the program killed while it wrote leaves, made by hand: its
// record in a folder (0600, as a run makes it) and names carrying its token,
// the record listing those Own() names as the run's own. Nobody holds its
// lock, so a later run takes it for ended; HoldRecord() holds the record
// locked, as a live run does, and Lock() the lock file in /tmp, as a live
// run of an earlier version did. RecordEarlier() writes the record as the
// earlier version did; UseOtherRecordName() puts its records at the other
// name a run takes where something else stands at the record's name.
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
    // The name its records get: the record's own, or after
    // UseOtherRecordName() its other name.
    QString RecordName() const { return other_.isEmpty() ? runmark::RecordName(token) : other_; }
    void UseOtherRecordName() { other_ = runmark::OtherRecordName(token, runmark::RandomTail()); }
    // The run's record in folder (made if missing).
    void Record(const QString& folder) const
    {
        const QString path = folder + "/" + RecordName();
        if (!QFileInfo::exists(path))
            WriteWholeFile(path, runmark::RecordText(token));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }
    // The record as the earlier version wrote it (0644), listing nothing.
    void RecordEarlier(const QString& folder) const
    {
        WriteWholeFile(folder + "/" + RecordName(), runmark::EarlierRecordText(token));
    }
    // The entry name of folder listed in the run's record there (made if
    // missing) as the run's own, with its identity, as a run lists it.
    void Own(const QString& folder, const QString& name) const
    {
        const int fd = ::open(QFile::encodeName(folder + "/" + name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        Append(folder, runmark::OwnLine(runmark::IdentityOf(fd), QFile::encodeName(name)));
        ::close(fd);
    }
    // A line added to the run's record in folder (made if missing).
    void Append(const QString& folder, const QByteArray& line) const
    {
        Record(folder);
        QFile record(folder + "/" + RecordName());
        if (record.open(QIODevice::Append))
            record.write(line);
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
        const QString path = folder + "/" + (name.isEmpty() ? RecordName() : name);
        if (!QFileInfo::exists(path))
            WriteWholeFile(path, runmark::RecordText(token));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        held_ << fd;
        return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }

private:
    QString other_;
    int lock_ = -1;
    QList<int> held_;
};
