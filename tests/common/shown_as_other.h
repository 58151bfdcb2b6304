#pragma once
// A folder seen as a share that shows every file as another user's: a CIFS
// share mounted with uid=0 and 0777 modes, or NFS with all_squash. Played
// with bindfs (FUSE): a folder of this test, mounted on another one with
// every owner forced to a user who is not the test's (nobody when the test
// runs as root, else root) and every mode to 0777. Like such shares it
// takes no unnamed files (O_TMPFILE) and refuses the rename flags
// (RENAME_NOREPLACE gives EINVAL). Mounted() says whether it came up, Why()
// why not.
#include "core/process.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

class ShownAsOther {
public:
    ShownAsOther()
    {
        QDir().mkpath(Backing());
        QDir().mkpath(path());
        const passwd* other = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(0);
        if (!other) {
            why_ = "no other user to show the files as";
            return;
        }
        owner_ = other->pw_uid;
        const ToolResult r = RunTool("bindfs", {"--force-user=" + QString::number(other->pw_uid),
                                                "--force-group=" + QString::number(other->pw_gid), "--perms=0777",
                                                Backing(), path()});
        mounted_ = r.started && r.exitCode == 0;
        if (!mounted_)
            why_ = "bindfs: " + QString::fromUtf8(r.output).trimmed();
    }
    ~ShownAsOther()
    {
        if (mounted_)
            RunTool("fusermount3", {"-u", "-z", path()});
    }
    ShownAsOther(const ShownAsOther&) = delete;
    ShownAsOther& operator=(const ShownAsOther&) = delete;
    bool Mounted() const { return mounted_; }
    QString Why() const { return why_; }
    // The share as the program sees it.
    QString path() const { return dir_.path() + "/share"; }
    // What stands behind it, as its server keeps it.
    QString Backing() const { return dir_.path() + "/server"; }
    // The owner every file shows.
    uid_t Owner() const { return owner_; }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    uid_t owner_ = 0;
    QString why_;
};
