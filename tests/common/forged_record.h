#pragma once
// Another user's forgery in a folder he may write in (a team folder, 2775,
// no sticky bit): a record of his own holding a record's exact text, made
// as the program makes one (0600), and one of the user's folders renamed to
// a name of its token, so that a sweep trusting any record would remove
// that folder with all it holds. He needs no right on the folder renamed:
// a rename inside a folder he may write in is enough.
#include "core/run_mark.h"
#include "ended_run.h"
#include "second_user.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A team folder, in a temporary folder the other user may pass through.
struct TeamPlace {
    QTemporaryDir dir;
    QString team() const { return dir.path() + "/team"; }
    bool Make(const SecondUser& other)
    {
        return ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 && other.TeamFolder(team());
    }
};

struct Forgery {
    EndedRun run;    // the token he uses
    QString record;  // his record
    QString renamed; // the user's folder under its new name

    // As other, in folder: his record (the earlier version's text with
    // earlier), then folder's entry victim renamed to a name of the token.
    bool Make(const SecondUser& other, const QString& folder, const QString& victim, bool earlier = false)
    {
        record = folder + "/" + runmark::RecordName(run.token);
        renamed = folder + "/" + run.Name(victim);
        // Everything the child needs, made before it runs: after the fork
        // it keeps to system calls.
        const QByteArray path = QFile::encodeName(record);
        const QByteArray text = earlier ? runmark::EarlierRecordText(run.token) : runmark::RecordText(run.token);
        const QByteArray from = QFile::encodeName(folder + "/" + victim), to = QFile::encodeName(renamed);
        return other.Run([&] {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size())
                return false;
            ::close(fd);
            return ::rename(from.constData(), to.constData()) == 0;
        });
    }
};

// The other user, in a loop, takes a shared lock (waiting for it, as one
// who means to hang the maker would) on every record of the folder he can
// open, those in the making included: Seen() counts the record names he
// met, Opened() those of the user's he could open (his own forged one aside).
class RecordGrabber {
public:
    RecordGrabber()
    {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            counts_ = new (page) std::atomic<long>[2] { 0, 0 };
    }
    ~RecordGrabber()
    {
        if (counts_)
            ::munmap(counts_, 4096);
    }
    RecordGrabber(const RecordGrabber&) = delete;
    RecordGrabber& operator=(const RecordGrabber&) = delete;

    bool Start(SecondUser& other, const QString& folder)
    {
        if (!counts_)
            return false;
        folder_ = QFile::encodeName(folder);
        std::atomic<long>* counts = counts_;
        const QByteArray path = folder_;
        return other.Start([counts, path] {
            const int d = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (d < 0)
                return;
            alignas(8) char buffer[8192];
            for (;;) {
                const long n = ::syscall(SYS_getdents64, d, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (long at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
                    at += e->d_reclen;
                    if (std::strncmp(e->d_name, ".velko-run-", 11) != 0)
                        continue;
                    counts[0]++;
                    const int fd = ::openat(d, e->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0)
                        continue;
                    struct stat st {};
                    if (::fstat(fd, &st) == 0 && st.st_uid != ::geteuid()) {
                        counts[1]++;
                        ::flock(fd, LOCK_SH);
                    }
                    ::close(fd);
                }
            }
            ::close(d);
        });
    }
    long Seen() const { return counts_ ? counts_[0].load() : 0; }
    long Opened() const { return counts_ ? counts_[1].load() : 0; }

private:
    std::atomic<long>* counts_ = nullptr;
    QByteArray folder_;
};
