#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class ProcessRunner;

// A file that lives in memory only (an anonymous memfd of this process):
// a child opens it by Path(), "/proc/<pid>/fd/<n>", while the object
// lives. Nothing of it ever reaches a disk, so a killed program leaves no
// file behind; only a process of this user may open it.
class MemoryFile {
public:
    explicit MemoryFile(const char* name);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    QString Path() const;
    bool Write(const QByteArray& data);

private:
    int fd_ = -1;
};

// The wgetrc naming the proxy account, in memory: its path for WGETRC.
class ProxyWgetrc {
public:
    ProxyWgetrc(const QString& user, const QString& password);
    QString Path() const { return path_; }

private:
    MemoryFile file_{"velko-wgetrc"};
    QString path_;
};

// Points wget at a wgetrc holding the proxy account when there is one (user
// not empty); the returned object keeps it for the run. The password never
// goes on wget's command line, into its environment or onto a disk.
std::unique_ptr<ProxyWgetrc> UseProxyAccount(ProcessRunner& wget, const QString& user, const QString& password);
