#pragma once
// The window's writer thread (core/write_behind.h) held for a test: this
// thread's saves are deferred while the holder lives, and the writer waits
// on a file of the test's own until Open(); every write is noted with the
// thread that made it.
#include "core/write_behind.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

struct HeldWriter {
    QTemporaryDir dir;
    QString gate = dir.path() + "/gate";
    std::atomic_bool open{false};
    std::mutex m;
    QList<std::pair<QString, std::thread::id>> writes;

    HeldWriter()
    {
        writebehind::DeferOnThisThread(true);
        writebehind::SetObserver([this](const QString& path) {
            {
                const std::lock_guard lock(m);
                writes << std::pair{path, std::this_thread::get_id()};
            }
            const QDeadlineTimer bound(60000);
            while (path == gate && !open && !bound.hasExpired())
                QThread::msleep(2);
        });
        writebehind::Append(gate, "held\n");
    }
    void Open()
    {
        open = true;
        writebehind::Flush();
    }
    ~HeldWriter()
    {
        Open();
        writebehind::SetObserver({});
        writebehind::DeferOnThisThread(false);
    }
};
