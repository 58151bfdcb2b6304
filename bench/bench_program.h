#pragma once
// The program folder the whole-job benches build in, and their images.
#include "core/logs.h"
#include "core/program_context.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace bench {

// The program folder of the bench inside work: the assembled 7z, payload
// and catalogs.
inline ProgramContext SetUpProgramFolder(const QString& work)
{
    const QString assembled = QStringLiteral(VELKO_APPDIR);
    const QString appFolder = work + "/app";
    for (const char* d : {"CFG", "log", "tools", "Temp"})
        QDir().mkpath(appFolder + "/" + d);
    for (const char* n : {"7z", "7z.so", "VELKO_1"})
        if (!QFileInfo::exists(appFolder + "/" + n))
            QFile::link(assembled + "/" + n, appFolder + "/" + n);
    for (const QString& f : QDir(assembled + "/CFG").entryList({"*.xml", "keys.ini"}, QDir::Files))
        if (!QFileInfo::exists(appFolder + "/CFG/" + f))
            QFile::copy(assembled + "/CFG/" + f, appFolder + "/CFG/" + f);
    SetLogFolder(appFolder + "/log");
    return MakeProgramContext(appFolder);
}

// The program folder SetUpProgramFolder made, as the program opens its own:
// a job's process pays nothing for the bench's scaffolding.
inline ProgramContext OpenProgramFolder(const QString& work)
{
    SetLogFolder(work + "/app/log");
    return MakeProgramContext(work + "/app");
}

inline QStringList Images(const QString& work)
{
    QStringList isos;
    for (const QString& f : QDir(work).entryList(QDir::Files, QDir::Name))
        if (f.startsWith(QLatin1String("live")) && f.endsWith(QLatin1String(".iso")))
            isos << work + "/" + f;
    return isos;
}

} // namespace bench
