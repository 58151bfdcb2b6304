#pragma once
// A stand-in for sudo, put first on PATH for the privileged-runner tests.
// It refuses "-n" unless a no-password rule covers the command, demands "-k",
// "-S" and a "-p" prompt, prints that prompt on its error channel and reads
// the password line from standard input (a command covered by a no-password
// rule gets neither), records its arguments (one call per line, fields split
// by \x1f), its own command line from /proc, the password it got and
// whatever its input already holds past it, checks the password, then either
// serves recorded output for the command after "--" or runs it when the
// program's name is on its allow list, with sudo's standard input (what the
// runner hands on after the password line).
#include "core/program_context.h"
#include "core/privileged.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

class FakeSudo {
public:
    explicit FakeSudo(const QByteArray& password = "s3cret pw;$(x)")
    {
        dir_ = tmp_.path();
        QDir(dir_).mkpath("bin");
        QDir(dir_).mkpath("serve");
        WriteWholeFile(dir_ + "/password", password + "\n");
        WriteWholeFile(dir_ + "/allow", "true\ndate\nmkdir\nenv\ndd\nmke2fs\n");
        WriteWholeFile(dir_ + "/nopasswd", "");
        const QByteArray script = R"SH(#!/bin/bash
D="__DIR__"
asks_k=0; asks_S=0; nflag=0; prompt=""; has_prompt=0
args=("$@")
i=0
while [ $i -lt ${#args[@]} ]; do
  a="${args[$i]}"
  case "$a" in
    --) i=$((i+1)); break;;
    -n) nflag=1;;
    -k) asks_k=1;;
    -S) asks_S=1;;
    -p) i=$((i+1)); prompt="${args[$i]}"; has_prompt=1;;
  esac
  i=$((i+1))
done
cmd=("${args[@]:$i}")
printf '%s\x1f' "$@" >> "$D/calls"; echo >> "$D/calls"
# The program sudo would run: past "env" and its VAR=value words.
j=0; base="${cmd[0]##*/}"
if [ "$base" = env ]; then j=1; while [ $j -lt ${#cmd[@]} ] && [[ "${cmd[$j]}" == *=* ]]; do j=$((j+1)); done; base="${cmd[$j]##*/}"; fi
nopw=0
while IFS= read -r rule; do [ "$rule" = ALL ] || [ "$rule" = "$base" ] && nopw=1; done < "$D/nopasswd"
if [ $nflag -eq 1 ]; then [ $nopw -eq 1 ] && exit 0; exit 1; fi
[ -f "$D/delay" ] && sleep "$(cat "$D/delay")"
# sudo's own complaints (a host name it cannot resolve) come first.
[ -f "$D/warning" ] && cat "$D/warning" >&2
tr '\0' '\037' < /proc/$$/cmdline >> "$D/cmdlines"; echo >> "$D/cmdlines"
tr '\0' '\037' < /proc/$$/environ >> "$D/environs"; echo >> "$D/environs"
if [ $asks_k -ne 1 ] || [ $asks_S -ne 1 ] || [ $has_prompt -ne 1 ] || [ -z "$prompt" ]; then echo "fake sudo: bad options" >&2; exit 2; fi
if [ $nopw -eq 0 ]; then
  # Like sudo -S: the prompt on the error channel, then one line from stdin;
  # after a wrong one, "Sorry, try again." and the prompt once more.
  printf '%s' "$prompt" >&2
  IFS= read -r pw || pw=
  printf '%s\n' "$pw" >> "$D/passwords"
  if [ "$pw" != "$(cat "$D/password")" ]; then
    echo "Sorry, try again." >&2
    printf '%s' "$prompt" >&2
    if IFS= read -r pw2; then printf '%s\n' "$pw2" >> "$D/passwords"; fi
    echo "sudo: 2 incorrect password attempts" >&2
    exit 1
  fi
  # Whatever else stdin holds by now would reach the child unasked: record
  # it. Input handed on once the command runs (an image) is the command's.
  rest=""
  while IFS= read -r -t 0; do
    if IFS= read -r line; then rest+="$line"$'\n'; else rest+="$line"; break; fi
  done
  [ -n "$rest" ] && printf '%s\n' "$rest" >> "$D/leftover"
fi
key=$(printf '%s ' "${cmd[0]##*/}" "${cmd[@]:1}" | tr -c 'A-Za-z0-9.-' '_')
n=$(( $(cat "$D/count_$key" 2>/dev/null || echo 0) + 1 )); echo $n > "$D/count_$key"
if [ -f "$D/serve/$key.$n" ]; then cat "$D/serve/$key.$n"; exit 0; fi
if [ -f "$D/serve/$key" ]; then cat "$D/serve/$key"; exit 0; fi
# A path the test serves from a file of its own ("/dev/sdz" -> an image).
if [ -s "$D/maps" ]; then
  while IFS=$'\x1f' read -r from to; do
    for k in "${!cmd[@]}"; do cmd[$k]="${cmd[$k]//"$from"/"$to"}"; done
  done < "$D/maps"
fi
if grep -qx "$base" "$D/allow"; then
  # The test may have the command run as another user (a tool that refuses
  # to work for root).
  pre=()
  if [ -f "$D/runas" ]; then u=$(cat "$D/runas"); pre=(setpriv --reuid="$u" --regid="$u" --clear-groups); fi
  # What the test does once the command shows (sudo's command line names
  # it) and before it starts.
  if [ -f "$D/before.$base" ]; then IFS=$'\x1f' read -r -a hook < "$D/before.$base"; "${hook[@]}"; fi
  # Like sudo, the command gets sudo's standard input, past the password.
  exec "${pre[@]}" "${cmd[@]}"
fi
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
    // Every occurrence of `from` in the arguments of a command it runs is
    // replaced by `to` (a whole-disk path served by an image file).
    void MapPath(const QString& from, const QString& to)
    {
        WriteWholeFile(dir_ + "/maps", ReadWholeFile(dir_ + "/maps") + from.toUtf8() + '\x1f' + to.toUtf8() + "\n");
    }
    void SetPassword(const QByteArray& pw) { WriteWholeFile(dir_ + "/password", pw + "\n"); }
    // Programs (base names) sudo runs for real, besides true, date, mkdir, env, dd and mke2fs.
    void Allow(const QStringList& programs)
    {
        WriteWholeFile(dir_ + "/allow", ReadWholeFile(dir_ + "/allow") + programs.join('\n').toUtf8() + "\n");
    }
    // What sudo says on its error channel before anything else ("sudo:
    // unable to resolve host ...").
    void SetWarning(const QByteArray& text) { WriteWholeFile(dir_ + "/warning", text); }
    // sudo takes this long before it does anything (a slow PAM stack).
    void SetDelayMs(int ms) { WriteWholeFile(dir_ + "/delay", QByteArray::number(ms / 1000.0)); }
    // Programs (base names, "ALL" for every one) sudo runs without asking.
    void SetNoPassword(const QStringList& programs)
    {
        WriteWholeFile(dir_ + "/nopasswd", programs.join('\n').toUtf8() + "\n");
    }
    // Runs the allowed commands as this user (uid = gid) instead of root.
    void RunAs(int uid) { WriteWholeFile(dir_ + "/runas", QByteArray::number(uid)); }
    // Runs command (as root, to its end) each time an allowed program
    // (base name) is about to start, once sudo's own command line shows it:
    // what another user might do at that moment, made certain.
    void BeforeRunning(const QString& program, const QStringList& command)
    {
        WriteWholeFile(dir_ + "/before." + program, command.join(QChar(0x1f)).toUtf8() + "\n");
    }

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
            // The probe's "-n" is sudo's own option, before "--".
            if (dash >= 0 && !c.mid(0, dash).contains("-n"))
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

// Recorded output for the unprivileged listings (ls, df, blkid), served as
// the machine's listings of the program it is installed in; unknown listings
// answer with nothing. Records each call and the thread it came from.
class ServedListings {
public:
    // Shows the recorded listings to the program as the machine's; the
    // object outlives the program's use of them.
    void Install(ProgramContext& program)
    {
        program.machine->listings = [this](const QString& tool, const QStringList& args) -> std::optional<QByteArray> {
            QMutexLocker l(&lock_);
            const QString key = (QStringList{tool} + args).join(' ');
            calls_ << key;
            threads_ << QThread::currentThread();
            const int n = ++counts_[key];
            if (delayMs_ > 0)
                QThread::msleep(delayMs_);
            if (outputs_.contains(key + "#" + QString::number(n)))
                return outputs_.value(key + "#" + QString::number(n));
            return outputs_.value(key);
        };
    }
    // Output for "program args…"; nth > 0 only for its nth call.
    void Serve(const QStringList& cmd, const QByteArray& output, int nth = 0)
    {
        QMutexLocker l(&lock_);
        outputs_[cmd.join(' ') + (nth > 0 ? "#" + QString::number(nth) : QString())] = output;
    }
    void SetDelay(int ms) { delayMs_ = ms; }
    QStringList Calls() const
    {
        QMutexLocker l(&lock_);
        return calls_;
    }
    QList<QThread*> Threads() const
    {
        QMutexLocker l(&lock_);
        return threads_;
    }

private:
    mutable QMutex lock_;
    QMap<QString, QByteArray> outputs_;
    QMap<QString, int> counts_;
    QStringList calls_;
    QList<QThread*> threads_;
    int delayMs_ = 0;
};
