#include "testutil.h"
#include "core/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

ScopedAppDir::ScopedAppDir() : previous_(AppDir)
{
    AppDir = dir_.path();
    QDir(AppDir).mkpath(QStringLiteral("log"));
    QDir(AppDir).mkpath(QStringLiteral("CFG"));
}

ScopedAppDir::~ScopedAppDir() { AppDir = previous_; }

QByteArray ReadWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteWholeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString SourceDir() { return QStringLiteral(VELKO_SOURCE_DIR); }
QString AssembledAppDir() { return QStringLiteral(VELKO_APPDIR); }
