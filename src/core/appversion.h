#pragma once
#include <QString>

// Reader of the program's own file version (embedded by the build).
class TAppVersionInfo {
public:
    TAppVersionInfo();
    void Load();
    QString MajorText() const { return QString::number(Major); }
    QString MinorText() const { return QString::number(Minor); }
    QString RevisionText() const { return QString::number(Revision); }
    QString BuildText() const { return QString::number(Build); }

    qint32 Instance = -1;
    qint32 Major = 0;
    qint32 Minor = 0;
    qint32 Revision = 0;
    qint32 Build = 0;
};

// The singleton, created and loaded on first use (GUI thread only).
TAppVersionInfo& AppVersionInfo();
// "{mjr}", "{mnr}", "{rev}", "{bld}" replaced; an empty template is "{mjr}.{mnr}.{rev}.{bld}".
QString VersionText(const QString& templ = {});
