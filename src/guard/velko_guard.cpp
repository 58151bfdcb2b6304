// velko-guard <socket fd>
//
// One guard for the whole program, started with the program (see
// core/process.h), so that every tool's whole process group ends with the
// program, however the program ends. Each child, just before it runs its
// tool, hands the guard a pidfd of itself over the socket; the socket is also
// the program's life line: only the program holds the other end (children
// drop it when they run their tool), so when the program is gone the guard
// reads the end of the stream.
//
// A guard of its own for every child cost each tool start an exec, a fork
// and a wait before the tool could run; a message costs nothing the child
// has to wait for.
//
// It signals only groups that are still its charges' own: a group is reached
// through the child's pidfd (the kernel's group, not its number); on a kernel
// older than 6.9 by number while the child runs and so holds the number, and
// once it has ended through a pidfd of each member the group had then. A group
// that ended and whose number went to someone else is never signalled.
//
// Once it is ready it writes one byte to the socket ('G' with the
// process-group scope, 'N' without): the program counts it as running only
// from then on.
#include "group_scope.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

int Number(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && v >= 0 && v < (1L << 30) ? int(v) : -1;
}

struct Member {
    int pidFd;
    pid_t pid;
};

struct Charge {
    int pidFd;
    pid_t child;
    long endedAt; // when its end was seen (ms, monotonic); -1 while it runs
    // Its group's members when its end was seen, on a kernel without the
    // process-group scope only (see TakeMembers).
    std::vector<Member> members;
};

// A child killed along with the program (its death signal) often ends just
// before the program's last thread closes the socket, and before the guard
// is scheduled to read either: its group may still hold the child's own
// children then. So an ended child stays a charge this long.
constexpr long kEndedGraceMs = 5000;

// What poll watches of a charge: its pidfd while it runs; once it has ended,
// nothing (a negative descriptor keeps its place in the list).
pollfd Watched(const Charge& c) { return {c.endedAt < 0 ? c.pidFd : -1, POLLIN, 0}; }

long NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Ended(int pidFd)
{
    pollfd p{pidFd, POLLIN, 0};
    return ::poll(&p, 1, 0) != 0;
}

// pidfd_send_signal's scope "the process group of the pidfd's process"
// (Linux 6.9); older kernels refuse any scope with EINVAL.
constexpr unsigned kPidFdSignalProcessGroup = 1u << 2;

// Whether the kernel has that scope, asked once at the start; and the
// session the guard shares with the program and so with its children, which
// make a group of their own but stay in it.
bool groupScope = false;
pid_t session = -1;

int SendSignal(int pidFd, int sig, unsigned flags)
{
    return int(::syscall(SYS_pidfd_send_signal, pidFd, sig, nullptr, flags));
}

#ifdef VELKO_GUARD_WITHOUT_GROUP_SCOPE
// A copy built for the tests acts as on a kernel without the scope, so that
// its other way runs on this one too.
bool KernelHasGroupScope() { return false; }
#else
bool KernelHasGroupScope()
{
    // Signal 0 to the guard's own group (it leads one, see main) sends
    // nothing; it only asks.
    const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (self < 0)
        return GroupScopeFromProbe(errno);
    const int err = SendSignal(self, 0, kPidFdSignalProcessGroup) == 0 ? 0 : errno;
    ::close(self);
    return GroupScopeFromProbe(err);
}
#endif

void DropMembers(Charge& c)
{
    for (const Member& m : c.members)
        ::close(m.pidFd);
    c.members.clear();
}

// Whether /proc shows the process in that group of the guard's session;
// false when it is gone.
bool InGroup(pid_t pid, pid_t group)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // The name in brackets may hold anything, brackets too; the numbers
    // follow the last one.
    const char* rest = std::strrchr(text, ')');
    char state = 0;
    int parent = 0, pgid = 0, sid = 0;
    return rest != nullptr && std::sscanf(rest + 1, " %c %d %d %d", &state, &parent, &pgid, &sid) == 4 &&
           pgid == group && sid == session;
}

// On a kernel without the scope, a child's group is taken by its members the
// moment its end is seen, each held by a pidfd of its own, and signalled
// through those at the program's end. The kernel hands out no number that is
// still a group's, so while the group has members the processes in a group of
// the child's number are the child's group's. A process is kept only when
// /proc still shows it there after its pidfd was taken: a number that went to
// another process in between is dropped. Should the child be reaped by now
// and its number be another process's, the group was empty at some moment
// and what was found is not the child's: nothing is kept. Members the group
// gains after this are missed; they are at most five seconds old when the
// program ends.
void TakeMembers(Charge& c)
{
    // A group without a process stays empty: nothing to look for.
    if (::kill(-c.child, 0) != 0 && errno == ESRCH)
        return;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    while (const dirent* e = ::readdir(proc)) {
        const int pid = Number(e->d_name);
        if (pid <= 1 || pid == c.child || !InGroup(pid, c.child))
            continue;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        if (fd >= 0 && InGroup(pid, c.child))
            c.members.push_back({fd, pid_t(pid)});
        else if (fd >= 0)
            ::close(fd);
    }
    ::closedir(proc);
    const bool reaped = SendSignal(c.pidFd, 0, 0) != 0;
    if (reaped && (::kill(c.child, 0) == 0 || errno == EPERM))
        DropMembers(c);
}

void SeeEnd(Charge& c, long now)
{
    c.endedAt = now;
    if (!groupScope)
        TakeMembers(c);
}

void Drop(Charge& c)
{
    ::close(c.pidFd);
    DropMembers(c);
}

// Signals a charge's process group. The child made the group, so the group
// is the kernel's pid of the child, which its pidfd holds: the signal reaches
// the group's members also after the child has ended, and nothing once the
// group is empty, even when its number has gone to a new group since. A
// kernel without that scope gets the group by number while the child still
// runs, and so holds the number; once it has ended, each member taken then
// that is still in the group, through the member's own pidfd.
void SignalGroup(Charge& c, int sig)
{
    if (groupScope) {
        SendSignal(c.pidFd, sig, kPidFdSignalProcessGroup);
        return;
    }
    if (c.endedAt < 0 && !Ended(c.pidFd)) {
        ::kill(-c.child, sig);
        return;
    }
    if (c.endedAt < 0)
        SeeEnd(c, NowMs());
    for (const Member& m : c.members)
        if (InGroup(m.pid, c.child))
            SendSignal(m.pidFd, sig, 0);
}

// Reads one message: a child's pid with a pidfd of it. False at the end of
// the stream (the program is gone) or on an error that will not pass.
bool TakeMessage(int sock, std::vector<Charge>& charges, bool* again)
{
    int pid = 0;
    iovec iov{&pid, sizeof pid};
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    *again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if (n <= 0)
        return *again;
    int pidFd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; ++i) {
            int fd;
            __builtin_memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            if (pidFd < 0)
                pidFd = fd;
            else
                ::close(fd);
        }
    }
    // A group id of 0 or 1 would reach far more than the child's group.
    if (pidFd >= 0 && (n != sizeof pid || pid <= 1)) {
        ::close(pidFd);
        pidFd = -1;
    }
    if (pidFd >= 0)
        charges.push_back({pidFd, pid_t(pid), -1, {}});
    return true;
}

// The program is gone: every child still running or lately ended and its
// group get SIGTERM (sudo hands it on), then, after up to two seconds for the
// running ones to end, SIGKILL.
[[noreturn]] void EndAll(std::vector<Charge>& charges)
{
    for (Charge& c : charges)
        SignalGroup(c, SIGTERM);
    const long start = NowMs();
    std::vector<pollfd> fds;
    for (const Charge& c : charges)
        fds.push_back(Watched(c));
    for (;;) {
        bool allEnded = true;
        for (const pollfd& p : fds)
            allEnded = allEnded && p.fd < 0;
        const long spent = NowMs() - start;
        if (allEnded || spent >= 2000)
            break;
        if (::poll(fds.data(), fds.size(), int(2000 - spent)) < 0 && errno != EINTR)
            break;
        for (pollfd& p : fds)
            if (p.fd >= 0 && p.revents != 0)
                p.fd = -1; // ended; its group still gets SIGKILL below
    }
    // Grandchildren may outlive the child and shrug off SIGTERM.
    for (Charge& c : charges)
        SignalGroup(c, SIGKILL);
    ::_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int sock = argc == 2 ? Number(argv[1]) : -1;
    if (sock < 0)
        return 2;
    // It keeps nothing but its socket, and it outlives signals meant for the
    // program's terminal or group.
    for (int sig : {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGQUIT})
        ::signal(sig, SIG_IGN);
    if (sock > 0)
        ::syscall(SYS_close_range, 0u, unsigned(sock) - 1, 0u);
    ::syscall(SYS_close_range, unsigned(sock) + 1, ~0u, 0u);

    // A group of its own however it was started (the program starts it in
    // one already): so the probe below signals a group that is certainly
    // there and its own to signal. A session leader leads its group already
    // and may not move.
    ::setpgid(0, 0);
    groupScope = KernelHasGroupScope();
    session = ::getsid(0);
    // Ready. A program that is gone already is seen below.
    const char ready = groupScope ? 'G' : 'N';
    ::send(sock, &ready, 1, MSG_NOSIGNAL);
    std::vector<Charge> charges;
    std::vector<pollfd> fds;
    for (;;) {
        const long now = NowMs();
        long wake = -1;
        for (size_t i = charges.size(); i-- > 0;) {
            Charge& c = charges[i];
            if (c.endedAt < 0)
                continue;
            const long left = c.endedAt + kEndedGraceMs - now;
            if (left <= 0) {
                Drop(c);
                charges.erase(charges.begin() + long(i));
            } else if (wake < 0 || left < wake) {
                wake = left;
            }
        }
        // charges[i] at fds[i + 1].
        fds.assign(1, pollfd{sock, POLLIN, 0});
        for (const Charge& c : charges)
            fds.push_back(Watched(c));
        const int n = ::poll(fds.data(), fds.size(), int(wake));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            EndAll(charges);
        const long seen = NowMs();
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents != 0)
                SeeEnd(charges[i - 1], seen);
        if (fds[0].revents == 0)
            continue;
        // Every message queued before the program's end is read first: a
        // child that sent one may already run its tool.
        bool again = false;
        while (TakeMessage(sock, charges, &again) && !again) {}
        if (!again)
            EndAll(charges);
    }
}
