// velko-guard <life line fd> <child's pidfd> <child's pid>
//
// Started by a child of the program just before the child runs its tool, so
// that the tool's whole process group ends with the program, however the
// program ends (see core/process.h). A program of its own, started with
// vfork and exec: forking the program itself would make every page it writes
// afterwards a copy-on-write fault, a tax its window and jobs paid after
// each tool they started.
//
// It forks once and the first process ends at once, so the child, which
// waits for it before it runs its tool, is free again, and the tool never
// finds an unknown child of its own; the second process watches the two
// descriptors until the program or the child ends.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int Number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && v >= 0 && v < (1L << 30) ? int(v) : -1;
}

// Keeps nothing but the two descriptors it watches; when the program is gone
// it ends the child's group: SIGTERM (sudo hands it on), then SIGKILL after
// two seconds.
[[noreturn]] void Watch(int lifeFd, int pidFd, pid_t child)
{
    ::setpgid(0, 0);
    for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGQUIT})
        ::signal(sig, SIG_IGN);
    const unsigned lo = unsigned(lifeFd < pidFd ? lifeFd : pidFd), hi = unsigned(lifeFd < pidFd ? pidFd : lifeFd);
    if (lo > 0)
        ::syscall(SYS_close_range, 0u, lo - 1, 0u);
    if (hi > lo + 1)
        ::syscall(SYS_close_range, lo + 1, hi - 1, 0u);
    ::syscall(SYS_close_range, hi + 1, ~0u, 0u);
    pollfd fds[2] = {{lifeFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ::_exit(1);
        // The program's end comes first: grandchildren may outlive the child.
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents != 0)
            ::_exit(0);
    }
    ::kill(-child, SIGTERM);
    pollfd ended = {pidFd, POLLIN, 0};
    ::poll(&ended, 1, 2000);
    ::kill(-child, SIGKILL);
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int lifeFd = argc == 4 ? Number(argv[1]) : -1;
    const int pidFd = argc == 4 ? Number(argv[2]) : -1;
    const int child = argc == 4 ? Number(argv[3]) : -1;
    // A group id of 0 or 1 would reach far more than the child's group.
    if (lifeFd < 0 || pidFd < 0 || lifeFd == pidFd || child <= 1)
        return 2;
    const pid_t watcher = ::fork();
    if (watcher == 0)
        Watch(lifeFd, pidFd, pid_t(child));
    return watcher < 0 ? 1 : 0;
}
