#include "core/housekeeping.h"

#include "core/logs.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/ui_prompts.h"

#include <QDir>
#include <QFileInfo>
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

bool FolderWritable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return QFileInfo(path).isDir() && ::access(native.constData(), W_OK) == 0;
}
} // namespace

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
    QStringList args{QStringLiteral("a"), QStringLiteral("-t7z"), "CFG/" + OldFilesBackupName};
    args << BackupOldFilesMembers();
    RunTool(sevenZip, args, true, appDir);
    const bool made = QFileInfo::exists(appDir + "/CFG/" + OldFilesBackupName);
    LogLine(made ? QStringLiteral("backup file exist") : QStringLiteral("backup file not create"));
    return made;
}

QString GetHostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

namespace {
QDate ReadLogDate(const QString& text)
{
    // Four-digit years only: a two-digit year would read as 19yy.
    QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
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
        if (date.isValid() && date.daysTo(today) > 7 && QFile::remove(dir.filePath(name)))
            deleted << name;
    }
    return deleted;
}
