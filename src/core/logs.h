#pragma once
#include <QDateTime>
#include <QString>
#include <functional>

struct Said; // core/messages.h

// Day log, critical log, special log (in the log folder, the program
// folder's log/) and the per-target error.log. Each write opens, appends one
// line in one system call, closes.
void LogLine(const QString& text);
void LogCritical(const QString& text);
void LogSpecial(const QString& text);
// folder must end with the separator; it is not created.
void AppendErrorLog(const QString& folder, const QString& text);
QString KernelLabel();
// A line said to the user and kept in the logs, every side in one place:
// show gets the user's language, the day log the English, and, when a
// folder is given (ending with the separator), its error.log the line as the
// user read it.
void ShowAndLog(const std::function<void(const QString&)>& show, const Said& line,
                const QString& errorLogFolder = QString());

// File names as the logs use them, for a given moment.
QString DayLogPath(const QDateTime& when);
QString CriticalLogPath(const QDateTime& when);
QString SpecialLogPath(const QDateTime& when);
QString LogTimeStamp(const QDateTime& when);

// The folder of the day, critical and special logs, set at start-up (and by
// tests). Empty: those logs are not written.
void SetLogFolder(const QString& folder);
QString LogFolder();

// The clock the logs read; tests put a fixed one in place. An empty function
// restores the system clock.
void SetLogClock(std::function<QDateTime()> clock);
QDateTime LogNow();
