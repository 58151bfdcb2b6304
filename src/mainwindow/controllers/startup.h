#pragma once
#include <QDate>
#include <QString>
#include <functional>

class TFormMain;
class UiPrompts;

// The whole start-up of the window, before it is first shown, on the
// window's program context: program folder check, day-log header, folders,
// required files, the agreement on the first start, keys, settings,
// endpoints, catalogs, old logs (measured against today). False: the program
// stops here (exit code 0) after telling the user why.
bool FormCreate(TFormMain& form, const QDate& today);

// Reads the base-entry catalog, then runs the six tab loaders, each with its
// day-log line. False when a catalog cannot be read (the reader has said so).
bool LoadAllCatalogs(TFormMain& form);

// The program files without which the program cannot run, and the message
// each missing one gives.
struct RequiredFile {
    QStringList paths; // relative to the program folder; all must exist
    QString message;
};
QList<RequiredFile> RequiredFiles();
