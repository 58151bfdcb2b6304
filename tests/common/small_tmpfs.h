#pragma once
// A small tmpfs mounted on a temporary folder: a full disk for real (tests
// run as root here and in CI; mounted is false where mounting is refused).
#include "core/process.h"

#include <QString>
#include <QTemporaryDir>

struct SmallTmpfs {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallTmpfs(const QString& size)
    {
        mounted = RunTool("mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir.path()}).exitCode == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted)
            RunTool("umount", {dir.path()});
    }
    QString path() const { return dir.path(); }
};
