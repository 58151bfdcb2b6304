#pragma once
// Another process writing in the same folder, at its worst: while an action
// runs, a folder is swapped with a link to an outside folder
// (renameat2(RENAME_EXCHANGE)) as fast as a thread can, again and again.
// Made, the folder and the link stand side by side; Start() begins the
// swapping, SwapOnce() swaps once, Stop() ends it with the folder back at
// its name.
#include "wait_for.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class LinkSwapper {
public:
    // folder: the path to swap; a link to outside is made beside it, named
    // folder + ".decoy".
    LinkSwapper(const QString& folder, const QString& outside)
        : folder_(QFile::encodeName(folder)), decoy_(QFile::encodeName(folder + ".decoy"))
    {
        ::unlink(decoy_.constData());
        made_ = ::symlink(QFile::encodeName(outside).constData(), decoy_.constData()) == 0;
    }
    ~LinkSwapper()
    {
        Stop();
        ::unlink(decoy_.constData());
    }
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

    bool Made() const { return made_; }
    // Starts swapping; true once the first swaps were seen (the folder and
    // its decoy must both stand).
    [[nodiscard]] testing::AssertionResult Start()
    {
        stop_ = false;
        const long before = swaps_;
        thread_ = std::thread([this] {
            while (!stop_)
                if (::renameat2(AT_FDCWD, folder_.constData(), AT_FDCWD, decoy_.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps_;
        });
        return VELKO_WAITED_FOR(swaps_ >= before + 10, 10000);
    }
    // One swap, now (from a seam at the moment it must come): the link at
    // the folder's name, the folder at the decoy's.
    bool SwapOnce()
    {
        if (::renameat2(AT_FDCWD, folder_.constData(), AT_FDCWD, decoy_.constData(), RENAME_EXCHANGE) != 0)
            return false;
        ++swaps_;
        return true;
    }
    // Ends the swapping, with the folder (not the link) at its name when
    // both still stand.
    void Stop()
    {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
        struct stat st {};
        if (::lstat(folder_.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            ::renameat2(AT_FDCWD, folder_.constData(), AT_FDCWD, decoy_.constData(), RENAME_EXCHANGE);
    }
    long Swaps() const { return swaps_; }

private:
    QByteArray folder_, decoy_;
    bool made_ = false;
    std::atomic_bool stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};
