#pragma once
// Whether anything opened the file at path (through a link: its target)
// between the watch's start and Opened(): inotify's IN_OPEN, which an
// O_PATH open (a bare look at a place) does not give.
#include <QFile>
#include <QString>
#include <sys/inotify.h>
#include <unistd.h>

class OpenWatch {
public:
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        watched_ = inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN) >= 0;
    }
    ~OpenWatch() { ::close(fd_); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Watching() const { return watched_; }
    bool Opened() const
    {
        alignas(inotify_event) char buf[4096];
        bool opened = false;
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                opened = opened || (ev->mask & IN_OPEN);
                at += ssize_t(sizeof(inotify_event)) + ev->len;
            }
        return opened;
    }

private:
    int fd_;
    bool watched_ = false;
};
