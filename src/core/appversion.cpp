/*
 * Fills the version singleton from the build's VELKO_VERSION_* constants and turns it into text by
 * replacing four placeholders in a template.
 */
#include "core/appversion.h"
#include "velko_version.h"

#include <memory>

TAppVersionInfo::TAppVersionInfo() { Load(); }

void TAppVersionInfo::Load()
{
    Major = VELKO_VERSION_MAJOR;
    Minor = VELKO_VERSION_MINOR;
    Revision = VELKO_VERSION_REVISION;
    Build = VELKO_VERSION_BUILD;
}

TAppVersionInfo& AppVersionInfo()
{
    // The object is built on the first call and kept; every later call returns that same object.
    static std::unique_ptr<TAppVersionInfo> info;
    if (!info)
        info = std::make_unique<TAppVersionInfo>();
    return *info;
}

QString VersionText(const QString& templ)
{
    QString t = templ.isEmpty() ? QStringLiteral("{mjr}.{mnr}.{rev}.{bld}") : templ;
    const TAppVersionInfo& v = AppVersionInfo();
    t.replace(QLatin1String("{mjr}"), v.MajorText());
    t.replace(QLatin1String("{mnr}"), v.MinorText());
    t.replace(QLatin1String("{rev}"), v.RevisionText());
    t.replace(QLatin1String("{bld}"), v.BuildText());
    return t;
}
