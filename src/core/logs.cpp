#include "core/logs.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <fcntl.h>
#include <unistd.h>

namespace {
QMutex clockMutex;
std::function<QDateTime()> logClock;
QMutex folderMutex;
QString logFolder;

// One write() of the whole line on an O_APPEND descriptor keeps lines of
// concurrent writers from mixing.
bool AppendLine(const QString& path, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    return done == line.size();
}

void WriteLogFile(const QString& path, const QString& text)
{
    // Before start-up named a folder nothing is written (never into "/log").
    const QString folder = LogFolder();
    if (folder.isEmpty())
        return;
    QDir().mkdir(folder);
    AppendLine(path, text);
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

QString LogTimeStamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd-MM-yyyy:HH:mm:ss"));
}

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

void LogLine(const QString& text)
{
    const QDateTime now = LogNow();
    WriteLogFile(DayLogPath(now), LogTimeStamp(now) + " - " + text);
}

void LogCritical(const QString& text)
{
    const QDateTime now = LogNow();
    WriteLogFile(CriticalLogPath(now), LogTimeStamp(now) + " - " + text);
}

void LogSpecial(const QString& text)
{
    WriteLogFile(SpecialLogPath(LogNow()), text);
}

void AppendErrorLog(const QString& folder, const QString& text)
{
    AppendLine(folder + "error.log", text);
}

QString KernelLabel() { return QStringLiteral("Linux Kernel "); }
