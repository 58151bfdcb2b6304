#include "core/logs.h"
#include "core/messages.h"
#include "core/write_behind.h"

#include <QDir>
#include <QFile>
#include <QMutex>

namespace {
QMutex clockMutex;
std::function<QDateTime()> logClock;
QMutex folderMutex;
QString logFolder;

// One write() of the whole line on an O_APPEND descriptor keeps lines of
// concurrent writers from mixing; the window's lines go through the writer
// thread (write_behind.h), in order.
bool AppendLine(const QString& path, const QString& text, bool makeFolder = false)
{
    return writebehind::Append(path, text.toUtf8() + '\n', makeFolder);
}

void WriteLogFile(const QString& path, const QString& text)
{
    // Before start-up named a folder nothing is written (never into "/log").
    if (LogFolder().isEmpty())
        return;
    AppendLine(path, text, true);
}
} // namespace

void SetLogFolder(const QString& folder)
{
    QMutexLocker lock(&folderMutex);
    logFolder = folder;
}

QString LogFolder()
{
    QMutexLocker lock(&folderMutex);
    return logFolder;
}

void SetLogClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&clockMutex);
    logClock = std::move(clock);
}

QDateTime LogNow()
{
    QMutexLocker lock(&clockMutex);
    return logClock ? logClock() : QDateTime::currentDateTime();
}

QString LogTimeStamp(const QDateTime& when) { return when.toString(QStringLiteral("dd-MM-yyyy:HH:mm:ss")); }

QString DayLogPath(const QDateTime& when)
{
    return LogFolder() + "/log_" + when.toString(QStringLiteral("yyyy-MM-dd")) + ".log";
}

QString CriticalLogPath(const QDateTime& when)
{
    return LogFolder() + "/critical_log_" + when.toString(QStringLiteral("yyyy-MM-dd")) + ".log";
}

QString SpecialLogPath(const QDateTime& when)
{
    return LogFolder() + "/log_spec_" + when.toString(QStringLiteral("yyyy-MM-dd")) + ".log";
}

namespace {
// A build writes dozens of lines a second: the stamp and the day's file
// name are formatted once per second, not once per line, and the clock is
// read without a look at the time zone until the second changes.
struct DayLogLine {
    QString path, prefix;
};
DayLogLine CurrentDayLogLine()
{
    static QMutex cacheMutex;
    static qint64 cachedSecond = -1; // -1: nothing to reuse
    static DayLogLine cached;
    static QString cachedFolder;
    std::function<QDateTime()> clock;
    {
        QMutexLocker lock(&clockMutex);
        clock = logClock;
    }
    const QDateTime given = clock ? clock() : QDateTime();
    // A clock of a test may go back and forth: its times are never reused.
    const qint64 second = clock ? -1 : QDateTime::currentSecsSinceEpoch();
    const QString folder = LogFolder();
    QMutexLocker lock(&cacheMutex);
    if (second < 0 || second != cachedSecond || folder != cachedFolder) {
        const QDateTime now = clock ? given : QDateTime::fromSecsSinceEpoch(second);
        cached = {DayLogPath(now), LogTimeStamp(now) + " - "};
        cachedSecond = second;
        cachedFolder = folder;
    }
    return cached;
}
} // namespace

void LogLine(const QString& text)
{
    const DayLogLine line = CurrentDayLogLine();
    WriteLogFile(line.path, line.prefix + text);
}

void LogCritical(const QString& text)
{
    const QDateTime now = LogNow();
    WriteLogFile(CriticalLogPath(now), LogTimeStamp(now) + " - " + text);
}

void LogSpecial(const QString& text) { WriteLogFile(SpecialLogPath(LogNow()), text); }

void AppendErrorLog(const QString& folder, const QString& text) { AppendLine(folder + "error.log", text); }

void ShowAndLog(const std::function<void(const QString&)>& show, const Said& line, const QString& errorLogFolder)
{
    LogLine(line.english);
    if (!errorLogFolder.isEmpty())
        AppendErrorLog(errorLogFolder, line.shown);
    if (show)
        show(line.shown);
}

QString KernelLabel() { return QStringLiteral("Linux Kernel "); }
