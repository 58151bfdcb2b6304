/*
 * Checks the program's folders, backs up the catalogs before an update, reads the host name and
 * removes old logs. CheckPath logs each step, stops at the first character PathCharAllowed
 * refuses, then asks FolderWritable; each refusal is shown through the prompts, its lines joined
 * by kBreak. BackupOldFiles packs the catalog members with 7z inside a PrivateFolder of CFG and
 * renames the result over the backup. DeleteOldLog takes each date from the file name, never from
 * the file's times.
 */
#include "core/housekeeping.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/run_mark.h"
#include "core/ui_prompts.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {
const QString kSeparator(41, QLatin1Char('-'));
// Line breaks of the path messages: line feed, then carriage return.
const QString kBreak = QStringLiteral("\n\r");

constexpr ResString rserrorbang{"rserrorbang", "ERROR!"};
constexpr ResString rsspecialcharacters{"rsspecialcharacters", "Special characters not allowed!"};
constexpr ResString rsspacemarker{"rsspacemarker", "--> Space <--"};
constexpr ResString rssolution{"rssolution", "Solution:"};
constexpr ResString rsnospecialpath{"rsnospecialpath", "Please use path without special characters"};
constexpr ResString rsnospecialpathbang{"rsnospecialpathbang", "Please use path without special characters!"};
constexpr ResString rsnospecialexample{"rsnospecialexample", "like C:\\VELKO\\ "};
const QString kAttention = QString::fromLatin1(rsattentiontitle.text);
QString SolutionWithExample()
{
    return Tr(rssolution) + kBreak + Tr(rsnospecialpath) + kBreak + Tr(rsnospecialexample);
}
QString Solution() { return Tr(rssolution) + kBreak + Tr(rsnospecialpathbang); }
QString NotWritable()
{
    // The message's own line breaks, as the path messages break their lines.
    return Tr(rsnotwritable).replace(QStringLiteral("\n\n"), kBreak + kBreak);
}

// access() checks the real user's rights, so only a folder that user may write in passes; a
// missing path or a plain file gives false.
bool FolderWritable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return QFileInfo(path).isDir() && ::access(native.constData(), W_OK) == 0;
}
} // namespace

// A fixed ASCII set compared by code unit: a space and any accented letter are refused.
bool PathCharAllowed(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    return u == '-' || u == '.' || u == '/' || u == ':' || u == '\\' || u == '_';
}

bool CheckPath(const QString& path, const Said& label, UiPrompts& prompts)
{
    LogLine(kSeparator);
    LogLine("Il controllo= " + label.english);
    LogLine("il path da controllare= " + path);
    // The loop stops at the first refused character. A path holding a space anywhere gets the
    // space message, even when the first refused character is another one, and that case is shown
    // but not logged.
    for (const QChar c : path) {
        if (PathCharAllowed(c))
            continue;
        const QString head = label.shown + kBreak + Tr(rsspecialcharacters) + kBreak + kBreak + path + kBreak + kBreak;
        if (path.contains(QLatin1Char(' '))) {
            prompts.message(Tr(rserrorbang), head + Tr(rsspacemarker) + kBreak + kBreak + SolutionWithExample(),
                            Severity::Error);
            return false;
        }
        const QString line = "Check " + label.english + " fail = " + path + " " + c;
        LogLine(line);
        LogCritical(line);
        prompts.message(Tr(rserrorbang), head + "--> " + c + " <--" + kBreak + kBreak + Solution(), Severity::Error);
        return false;
    }
    // Reached only when every character passed. An empty path passes the loop and then fails here,
    // since QFileInfo of an empty path is no folder.
    if (FolderWritable(path)) {
        LogLine(path + " is Writable");
        LogLine(path + " --> OK");
        LogLine(kSeparator);
        return true;
    }
    const QString line = kAttention + " " + path + " not Writable";
    LogLine(line);
    LogCritical(line);
    prompts.message(Tr(rsattentiontitle), path + " " + NotWritable(), Severity::Error);
    return false;
}

QStringList BackupOldFilesMembers()
{
    return {QStringLiteral("CFG/license.txt"), QStringLiteral("CFG/QEB.xml"),     QStringLiteral("CFG/QEB_AVR.xml"),
            QStringLiteral("CFG/QEB_DER.xml"), QStringLiteral("CFG/QEB_LNX.xml"), QStringLiteral("CFG/QEB_UTI.xml"),
            QStringLiteral("CFG/QEB_WIN.xml")};
}

bool BackupOldFiles(const QString& appDir, const QString& sevenZip)
{
    LogLine(QStringLiteral("backup old files"));
    const QString backup = appDir + "/CFG/" + OldFilesBackupName;
    // 7z updates an archive through a temp file of its own beside it: the
    // backup is packed in a private folder of CFG whose name carries the
    // run's token beside the run's record (the next start removes what a
    // kill left there), then takes its place.
    const runmark::FolderRecord record(appDir + "/CFG");
    const PrivateFolder folder(runmark::NameBeside(backup, QStringLiteral("XXXXXX")), &record);
    const QString work = folder.path() + "/" + OldFilesBackupName;
    // An existing backup is first copied into the work folder, so that 7z's "a" adds the members
    // to it. When that copy fails, or the folder is not valid, nothing is packed and the old
    // backup stays.
    if (folder.isValid() && (!QFileInfo::exists(backup) || CopyFileWhole(backup, work))) {
        QStringList args{QStringLiteral("a"), QStringLiteral("-t7z"), work};
        args << BackupOldFilesMembers();
        const ToolResult packed = RunTool(sevenZip, args, true, appDir);
        // Exit 1: a warning (a member missing), the archive is made.
        if (packed.started && packed.exitCode <= 1 && QFileInfo(work).isFile())
            ::rename(QFile::encodeName(work).constData(), QFile::encodeName(backup).constData());
    }
    const bool made = QFileInfo::exists(backup);
    LogLine(made ? QStringLiteral("backup file exist") : QStringLiteral("backup file not create"));
    return made;
}

QString GetHostName()
{
    char name[256] = {};
    // gethostname may leave a truncated name unterminated. The array starts zeroed and one byte is
    // held back, so the last byte stays zero.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

namespace {
QDate ReadLogDate(const QString& text)
{
    // Four-digit years only: a two-digit year would read as 19yy.
    QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The digits-only form is tried only on exactly eight characters, as the .inc names give them:
    // "abcYYYYMMDD..." yields mid(3, 8) = "YYYYMMDD".
    if (!d.isValid() && text.size() == 8)
        d = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return d;
}
} // namespace

QDate LogFileDate(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".inc"), Qt::CaseInsensitive)) {
        if (!fileName.contains(QLatin1String("log")))
            return {};
        return ReadLogDate(fileName.mid(3, 8));
    }
    if (!fileName.endsWith(QLatin1String(".log"), Qt::CaseInsensitive))
        return {};
    // log_spec_ is checked before log_, because a log_spec_ name also contains log_. The offsets
    // assume the prefix opens the name: mid(9, 10) skips "log_spec_" and mid(4, 10) skips "log_",
    // each leaving the ten characters of YYYY-MM-DD.
    if (fileName.contains(QLatin1String("log_spec_"), Qt::CaseInsensitive))
        return ReadLogDate(fileName.mid(9, 10));
    if (fileName.contains(QLatin1String("log_")))
        return ReadLogDate(fileName.mid(4, 10));
    return {};
}

QStringList DeleteOldLog(const QString& logFolder, const QDate& today)
{
    QStringList deleted;
    const QDir dir(logFolder);
    if (!dir.exists())
        return deleted;
    const QStringList names = dir.entryList({QStringLiteral("*.log"), QStringLiteral("*.inc")}, QDir::Files,
                                            QDir::Name);
    for (const QString& name : names) {
        const QDate date = LogFileDate(name);
        // With daysTo > 7, a log eight days old goes and one seven days old stays. Removing::File
        // removes through the log folder's handle and refuses a folder, and only the names
        // actually removed are returned.
        if (date.isValid() && date.daysTo(today) > 7 && QFileInfo::exists(dir.filePath(name)) &&
            RemoveBeneath(logFolder, name, Removing::File))
            deleted << name;
    }
    return deleted;
}
