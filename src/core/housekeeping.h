#pragma once
#include "core/messages.h"

#include <QDate>
#include <QString>
#include <QStringList>

class UiPrompts;

// Characters a program path may hold: ASCII letters, digits and - . / : \ _.
bool PathCharAllowed(QChar c);
// Refuses a folder whose path holds any other character, or that the user
// cannot write to; says why through the prompts and the logs. label names
// the folder in the messages.
bool CheckPath(const QString& path, const Said& label, UiPrompts& prompts);

// The archive the catalogs and the agreement text are packed into before an
// update replaces them (a 7z archive despite its extension).
inline const QString OldFilesBackupName = QStringLiteral("QEB_old.bak");
// The members, relative to the program folder.
QStringList BackupOldFilesMembers();
// Packs them with the given 7z into CFG/QEB_old.bak of appDir; true when the
// archive is there afterwards.
bool BackupOldFiles(const QString& appDir, const QString& sevenZip);

// The machine's host name; empty when it cannot be read.
QString GetHostName();

// The date a log file name carries: "log_spec_<date>.log", "log_<date>.log"
// (date YYYY-MM-DD or YYYYMMDD) and "<3 chars><YYYYMMDD>…log….inc"; an
// invalid date for any other name (critical logs among them).
QDate LogFileDate(const QString& fileName);
// Deletes the day, special and .inc logs of logFolder dated more than seven
// days before today; returns the names deleted.
QStringList DeleteOldLog(const QString& logFolder, const QDate& today);
