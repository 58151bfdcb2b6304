#pragma once
// Another process that may open the program's records in the making (the
// user's own, or root), holding a shared lock on each of the first Holds()
// a run begins: installed as the records' flock (runmark::SetFlockForTests),
// it opens every record in the making afresh and locks it just before the
// run tries its own lock. Let() lets go of every lock held.
#include <QByteArray>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

struct RecordHolder {
    static inline std::atomic<int> holds{0};
    static inline std::atomic<int> held{0};
    static inline std::vector<int> fds;
    static inline std::mutex lock;
    static int Flock(int fd, int op)
    {
        if (op == (LOCK_EX | LOCK_NB) && held < holds) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            const int other = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
            if (other >= 0 && ::flock(other, LOCK_SH | LOCK_NB) == 0) {
                ++held;
                const std::lock_guard guard(lock);
                fds.push_back(other);
            } else if (other >= 0) {
                ::close(other);
            }
        }
        return ::flock(fd, op);
    }
    static void Let()
    {
        const std::lock_guard guard(lock);
        for (const int fd : fds)
            ::close(fd);
        fds.clear();
        held = 0;
    }
};
