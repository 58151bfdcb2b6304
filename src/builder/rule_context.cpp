/*
 * Turns the job's fields into checked folders and programs, throwing RuleFault when a field is
 * empty or the file system root. It also keeps the report, error.log and full-disk bookkeeping,
 * and holds the file helpers the rules share. Report sends a line to the report and the day log,
 * and optionally to error.log through RuleErrorLog. It passes every line to NoteIfFull, which
 * keeps the first full folder in the mutable FullFolder. The Confine helpers wrap the core
 * confinement calls with a logged refusal, and the text helpers read and save line files byte for
 * byte as Latin-1.
 */
#include "builder/rule_context.h"
#include "builder/rule_messages.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace {
// Strips trailing slashes but keeps a lone "/": "/mnt/usb//" gives "/mnt/usb", "//" gives "/".
QString NoSlash(QString s)
{
    while (s.size() > 1 && s.endsWith('/'))
        s.chop(1);
    return s;
}

} // namespace

QString RuleContext::BuildRoot() const
{
    const QString base = DirectExtraction ? MountPoint : TempFolder;
    // An empty folder or the root itself is refused, so no rule builds at "/".
    if (NoSlash(base).isEmpty() || NoSlash(base) == "/")
        throw RuleFault(Say(DirectExtraction ? rsnodrivetobuildin : rsnostagingtobuildin));
    return NoSlash(QDir::cleanPath(base)) + "/";
}

QString RuleContext::DriveRoot() const
{
    if (NoSlash(MountPoint).isEmpty() || NoSlash(MountPoint) == "/")
        throw RuleFault(Say(rsnodrivefolder));
    return NoSlash(QDir::cleanPath(MountPoint)) + "/";
}

QString RuleContext::Mode() const
{
    if (JobMode.isEmpty())
        throw RuleFault(Say(rsnojobmode));
    return JobMode;
}

QString RuleContext::AppFolder() const
{
    if (Program.appDir.isEmpty())
        throw RuleFault(Say(rsnoprogramfolder));
    return Program.appDir;
}

QString RuleContext::SevenZipProgram() const
{
    // Falls back to the 7z in the program folder, and AppFolder throws when that folder is unset.
    return Program.sevenZip.isEmpty() ? AppFolder() + "/7z" : Program.sevenZip;
}

void RuleContext::Report(const Said& line, ErrorLog errorLog) const
{
    ShowAndLog([this](const QString& shown) { RaiseReport(shown); }, line);
    if (errorLog == ErrorLog::Append)
        RuleErrorLog(*this, line);
    // Every reported line is checked for a full disk, whether or not it also goes to error.log.
    NoteIfFull(line);
}

void RuleContext::NoteFull(const QString& path) const
{
    // Only the first full folder is kept; later notes change nothing.
    if (!FullFolder.isEmpty())
        return;
    QString place;
    // The longest job folder holding path wins: with MountPoint "/media/usb" and TempFolder
    // "/media/usb/tmp", a path under the latter names the Temp folder.
    for (const QString& folder : {MountPoint, TempFolder})
        if (!folder.isEmpty() && !path.isEmpty() && IsInside(path, folder, PathKind::Any) &&
            folder.size() > place.size())
            place = folder;
    // A path in neither folder, or none given, names the build root; without a build root nothing
    // is noted.
    if (place.isEmpty()) {
        try {
            place = BuildRoot();
        } catch (const RuleFault&) {
            return;
        }
    }
    while (place.size() > 1 && place.endsWith('/'))
        place.chop(1);
    FullFolder = place;
}

void RuleContext::NoteIfFull(const Said& line) const
{
    // Only lines whose English text SaysNoSpace accepts count, and only while no folder is noted
    // yet.
    if (!FullFolder.isEmpty() || !SaysNoSpace(line.english))
        return;
    QString named;
    qsizetype at = -1;
    for (const QString& folder : {MountPoint, TempFolder}) {
        if (folder.isEmpty())
            continue;
        const qsizetype found = line.english.lastIndexOf(folder);
        // The folder named latest in the line wins, and at the same position the longer one wins.
        // In "copy /tmp/a to /media/usb/a" with TempFolder "/tmp" and MountPoint "/media/usb", the
        // mount point is noted. When neither is found, named stays empty and NoteFull falls back
        // to the build root.
        if (found > at || (found == at && found >= 0 && folder.size() > named.size())) {
            at = found;
            named = folder;
        }
    }
    NoteFull(named);
}

void RuleErrorLog(const RuleContext& job, const Said& text)
{
    QString root;
    // Without a build root the line still reaches the day log, in English.
    try {
        root = job.BuildRoot();
    } catch (const RuleFault&) {
        LogLine("error.log: " + text.english);
        return;
    }
    // The folder is made first so the line is not lost before the build root exists.
    QDir().mkpath(root);
    AppendErrorLog(root, text.shown);
}

void RuleErrorNote(const RuleContext& job, const ResString& rs, const QString& arg)
{
    if (const auto line = FormatResStrict(rs, "%s", {arg}))
        RuleErrorLog(job, {*line, FormatEnglish(rs, {arg})});
}

void RuleImageMissing(const RuleContext& job, const ResString& rs, const QString& arg)
{
    if (const auto line = FormatResStrict(rs, "%s", {arg}))
        job.Report({*line, FormatEnglish(rs, {arg})}, ErrorLog::Append);
}

RuleFault CannotRead(const QString& path, const QString& why) { return CannotRead(path, Said(why)); }

RuleFault CannotWrite(const QString& path, const QString& why) { return CannotWrite(path, Said(why)); }

RuleFault CannotRead(const QString& path, const Said& why)
{
    return RuleFault(why.isEmpty() ? Say(rscannotread, "%s", {path}) : Say(rscannotreadwhy, "%s %s", {path, why}));
}

RuleFault CannotWrite(const QString& path, const Said& why)
{
    return RuleFault(why.isEmpty() ? Say(rscannotwrite, "%s", {path}) : Say(rscannotwritewhy, "%s %s", {path, why}));
}

Said FileFailure(const QFileDevice& file, int savedErrno)
{
    const QString english = FileFailureReason(file, savedErrno);
    const QString shown = file.errorString();
    // Qt's own text is shown unless it is empty or "Unknown error", or no errno was saved. In
    // those cases the system text for errno is shown, or the English reason alone when errno is 0.
    if (savedErrno == 0 || shown.isEmpty() || shown == QLatin1String("Unknown error"))
        return savedErrno != 0 ? Said(SystemError(savedErrno).shown, english) : Said(english);
    return Said(shown, english);
}

void ReportRefusedPath(const RuleContext& job, const QString& rule, const QString& path)
{
    const Said line = Say(rsErrPathRefused, "%s %s", {rule, path});
    RuleErrorLog(job, line);
    LogLine(line.english);
}

std::optional<QString> ConfinePath(const RuleContext& job, const QString& base, const QString& relative, PathKind kind,
                                   const QString& rule)
{
    // A refused path comes back empty after the refusal is logged, and the caller decides what
    // follows.
    auto path = ConfineBelow(base, relative, kind);
    if (!path)
        ReportRefusedPath(job, rule, relative);
    return path;
}

std::optional<QString> ConfineAbsolute(const RuleContext& job, const QString& path, const QStringList& areas,
                                       PathKind kind, const QString& rule)
{
    auto confined = ConfineAbsoluteBelow(path, areas, kind);
    if (!confined)
        ReportRefusedPath(job, rule, path);
    return confined;
}

QStringList ReadTextLines(const QString& path)
{
    QFile f(path);
    // errno is cleared first so that a failed open reports only its own error.
    errno = 0;
    if (!f.open(QIODevice::ReadOnly))
        throw CannotRead(path, FileFailure(f, errno));
    const QByteArray data = f.readAll();
    QStringList lines;
    qsizetype start = 0;
    // A last line without a newline is kept, and a trailing newline adds no empty line: "a\r\nb\n"
    // and "a\r\nb" both give ["a", "b"], while "a\n\nb" gives ["a", "", "b"].
    while (start < data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0)
            end = data.size();
        QByteArray line = data.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        // Latin-1 maps each byte to one character, so SaveTextLines writes the same bytes back.
        lines << QString::fromLatin1(line);
        start = end + 1;
    }
    return lines;
}

void SaveTextLines(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    // Every line, the last one too, gets a "\n", and no CR is added.
    for (const QString& line : lines)
        bytes += line.toLatin1() + '\n';
    QString why;
    if (!SaveFileAtomic(path, bytes, &why))
        throw CannotWrite(why);
}
