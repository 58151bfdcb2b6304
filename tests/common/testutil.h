#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A temporary program folder: sets AppDir (and creates log/ and CFG/) for the
// life of the object, restoring the previous value afterwards.
class ScopedAppDir {
public:
    ScopedAppDir();
    ~ScopedAppDir();
    QString path() const { return dir_.path(); }
private:
    QTemporaryDir dir_;
    QString previous_;
};

QByteArray ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& data);
// Where the repository and the assembled program folder are.
QString SourceDir();
QString AssembledAppDir();
