#pragma once
// A stand-in for sudo, put first on PATH for the privileged-runner tests.
// It refuses "-n" (so the runner believes sudo asks a password), demands
// "-k" and "-S", reads the password line from standard input, records its
// arguments (one call per line, fields split by \x1f), its own command line
// from /proc and the password it got, checks the password, then either
// serves recorded output for the command after "--" or runs it when the
// program's name is on its allow list.
#include "core/privileged.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class FakeSudo {
public:
    explicit FakeSudo(const QByteArray& password = "s3cret pw;$(x)")
    {
        dir_ = tmp_.path();
        QDir(dir_).mkpath("bin");
        QDir(dir_).mkpath("serve");
        WriteWholeFile(dir_ + "/password", password + "\n");
        WriteWholeFile(dir_ + "/allow", "true\ndate\nmkdir\nenv\n");
        const QByteArray script = R"SH(#!/bin/bash
D="__DIR__"
asks_k=0; asks_S=0; prompt_ok=0
args=("$@")
i=0
while [ $i -lt ${#args[@]} ]; do
  a="${args[$i]}"
  case "$a" in
    --) i=$((i+1)); break;;
    -n) printf '%s\x1f' "$@" >> "$D/calls"; echo >> "$D/calls"; exit 1;;
    -k) asks_k=1;;
    -S) asks_S=1;;
    -p) i=$((i+1)); [ -z "${args[$i]}" ] && prompt_ok=1;;
  esac
  i=$((i+1))
done
cmd=("${args[@]:$i}")
printf '%s\x1f' "$@" >> "$D/calls"; echo >> "$D/calls"
tr '\0' '\037' < /proc/$$/cmdline >> "$D/cmdlines"; echo >> "$D/cmdlines"
tr '\0' '\037' < /proc/$$/environ >> "$D/environs"; echo >> "$D/environs"
if [ $asks_k -ne 1 ] || [ $asks_S -ne 1 ] || [ $prompt_ok -ne 1 ]; then echo "fake sudo: bad options" >&2; exit 2; fi
IFS= read -r pw
printf '%s\n' "$pw" >> "$D/passwords"
if [ "$pw" != "$(cat "$D/password")" ]; then echo "Sorry, try again." >&2; echo "sudo: 1 incorrect password attempt" >&2; exit 1; fi
# Whatever else stdin holds would reach the child: record it.
rest=$(cat); [ -n "$rest" ] && printf '%s\n' "$rest" >> "$D/leftover"
base=$(basename "${cmd[0]}")
key=$(printf '%s ' "$base" "${cmd[@]:1}" | tr -c 'A-Za-z0-9.-' '_')
n=$(( $(cat "$D/count_$key" 2>/dev/null || echo 0) + 1 )); echo $n > "$D/count_$key"
if [ -f "$D/serve/$key.$n" ]; then cat "$D/serve/$key.$n"; exit 0; fi
if [ -f "$D/serve/$key" ]; then cat "$D/serve/$key"; exit 0; fi
if grep -qx "$base" "$D/allow"; then exec "${cmd[@]}" < /dev/null; fi
exit 0
)SH";
        QByteArray s = script;
        s.replace("__DIR__", dir_.toUtf8());
        WriteWholeFile(dir_ + "/bin/sudo", s);
        QFile::setPermissions(dir_ + "/bin/sudo", QFile::Permissions(0x7755));
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", (dir_ + "/bin:").toUtf8() + oldPath_);
        SetPrivilegedAlwaysSudo(true);
    }
    ~FakeSudo()
    {
        qputenv("PATH", oldPath_);
        SetPrivilegedAlwaysSudo(false);
    }

    // The same key the script makes of "program args...".
    static QString Key(const QStringList& cmd)
    {
        QString joined;
        for (int i = 0; i < cmd.size(); ++i)
            joined += (i == 0 ? QFileInfo(cmd[i]).fileName() : cmd[i]) + " ";
        QString key;
        for (QChar c : joined)
            key += (c.isLetterOrNumber() && c.unicode() < 128) || c == '.' || c == '-' ? c : QChar('_');
        return key;
    }
    // Output served for a command; nth > 0 only for its nth call.
    void Serve(const QStringList& cmd, const QByteArray& output, int nth = 0)
    {
        WriteWholeFile(dir_ + "/serve/" + Key(cmd) + (nth > 0 ? "." + QString::number(nth) : QString()), output);
    }
    void SetPassword(const QByteArray& pw) { WriteWholeFile(dir_ + "/password", pw + "\n"); }

    // Each call's arguments (the probe with -n included).
    QList<QStringList> Calls() const
    {
        QList<QStringList> out;
        for (const QByteArray& line : ReadWholeFile(dir_ + "/calls").split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList f = QString::fromUtf8(line).split(QChar(0x1f));
            if (!f.isEmpty() && f.last().isEmpty())
                f.removeLast();
            out << f;
        }
        return out;
    }
    // The commands after "--" of the calls that got past the probe.
    QList<QStringList> Commands() const
    {
        QList<QStringList> out;
        for (const QStringList& c : Calls()) {
            const qsizetype dash = c.indexOf("--");
            if (dash >= 0 && !c.contains("-n"))
                out << c.mid(dash + 1);
        }
        return out;
    }
    QByteArray Passwords() const { return ReadWholeFile(dir_ + "/passwords"); }
    QByteArray CmdLines() const { return ReadWholeFile(dir_ + "/cmdlines"); }
    QByteArray Environs() const { return ReadWholeFile(dir_ + "/environs"); }
    QByteArray Leftover() const { return ReadWholeFile(dir_ + "/leftover"); }
    QString Dir() const { return dir_; }

private:
    QTemporaryDir tmp_;
    QString dir_;
    QByteArray oldPath_;
};
