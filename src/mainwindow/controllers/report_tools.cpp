#include "mainwindow/controllers/report_tools.h"
#include "core/write_behind.h"

#include "core/drive_files.h"
#include "core/ini.h"
#include "core/utils.h"
#include "mainwindow/controllers/config_loader.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {
QString S(const char* text) { return QString::fromLatin1(text); }

QString YesNo(bool on) { return Tr(on ? rsyes : rsno); }

qint64 IsoBytes(const Software& s)
{
    const QFileInfo iso(s.IsoPath + s.IsoFileName);
    return iso.isFile() ? iso.size() : 0;
}
} // namespace

QStringList searchInListaSoft(const QString& text, const SoftwareList& list)
{
    QStringList names;
    for (const SoftwarePtr& s : list)
        if (s && (text.isEmpty() || s->Name.contains(text, Qt::CaseInsensitive)))
            names << s->Name;
    return names;
}

QStringList CatalogSearchReport(const CatalogLists& catalogs, const QString& text)
{
    const std::pair<const char*, const SoftwareList*> lists[] = {
        {"--- Antivirus ---", &catalogs.CatalogAVR}, {"--- Utility ---", &catalogs.CatalogUTI},
        {"--- Linux ---", &catalogs.CatalogLNX},     {"--- Windows ---", &catalogs.CatalogWIN},
        {"--- Extra ---", &catalogs.CatalogEXT},     {"--- Useful softwares ---", &catalogs.CatalogSOF},
    };
    QList<QStringList> hits;
    qsizetype total = 0;
    for (const auto& [header, list] : lists) {
        hits << searchInListaSoft(text, *list);
        total += hits.last().size();
    }
    QStringList out{FormatRes(rsfoundiso, "%d %s", {int(total), text}), QString()};
    for (qsizetype i = 0; i < hits.size(); ++i) {
        if (hits[i].isEmpty())
            continue;
        out << S(lists[i].first) << hits[i] << QString();
    }
    return out;
}

QStringList SettingsReport(const SettingsReportInput& in)
{
    const QString iniPath = in.appDir + "/CFG/VELKO.ini";
    if (!writebehind::Exists(iniPath))
        return {};
    QStringList out{QString(), S("Settings"), S("--------")};
    out << "TOT VELKO tools ---> " + FormatSize(double(in.efiMenu ? NewDriveBytesEfi : NewDriveBytes));

    qint64 avr = 0, uti = 0, lnx = 0, win = 0, ext = 0, sof = 0;
    for (const SoftwarePtr& s : in.selection) {
        if (!s)
            continue;
        const QString file = s->CatalogFile;
        const qint64 bytes = IsoBytes(*s);
        if (file == S("QEB_AVR.xml"))
            avr += bytes;
        else if (file == S("QEB_UTI.xml"))
            uti += bytes;
        else if (file == S("QEB_LNX.xml"))
            lnx += bytes;
        else if (file == WindowsCatalogName)
            win += bytes;
        else if (file == S("QEB_EXT.xml"))
            ext += bytes;
        else if (file.contains(S("QEB_SOF"), Qt::CaseInsensitive))
            sof += bytes;
    }
    out << "TOT ANTIVIRUS --> " + FormatSize(double(avr)) << "TOT UTILITY --> " + FormatSize(double(uti))
        << "TOT LINUX --> " + FormatSize(double(lnx)) << "TOT WINDOWS --> " + FormatSize(double(win));
    if (in.extraEnabled)
        out << "TOT EXTRA --> " + FormatSize(double(ext)) << "TOT USEFUL SOFTWARE --> " + FormatSize(double(sof));
    out << QString();

    const IniFile ini(iniPath);
    const auto text = [&](const char* section, const char* key, const QString& def) {
        return ini.ReadString(S(section), S(key), def);
    };
    const auto flag = [&](const char* section, const char* key, bool def) {
        return YesNo(ini.ReadBool(S(section), S(key), def));
    };
    const auto timeout = [&](const char* section, const char* use, const char* key) {
        return ini.ReadBool(S(section), S(use), true) ? QString::number(ini.ReadInteger(S(section), S(key), 400))
                                                      : Tr(rsno);
    };
    out << "Path lists: " + text("File", "ListFolder", in.appDir)
        << "Path ISO: " + text("Settings", "ISO_directory", in.appDir + "/ISO")
        << "Language: " + text("Settings", "language", S("en"));
    out << QString() << S("ISO Settings") << S("------------");
    out << "Timeout ISO: " + timeout("ISO", "TimeoutUseISO", "TimeoutISO")
        << "Shutdown ISO: " + flag("ISO", "Shutdown", false)
        << "Path ISO VELKO: " + text("ISO", "ISO_VELKO", in.appDir + "/ISO");
    out << QString() << S("USB Settings") << S("------------");
    out << "Timeout USB: " + timeout("USB", "TimeoutUseUSB", "TimeoutUSB")
        << "Shutdown USB: " + flag("USB", "Shutdown", false)
        << "Enable NTFS FileSystem: " + flag("USB", "NTFS", false)
        // What the settings loader reads for an absent key, so the report
        // shows the value the program works with.
        << "Enable direct extraction: " + flag("USB", "directEx", DirectExtractionDefault)
        << "Rewrite ISO (if present): " + flag("USB", "RWiso", true)
        << "Temp folder: " + text("USB", "TempFolder", in.appDir + "/Temp");
    out << QString() << S("Download") << S("--------");
    out << "Number of Simultaneous downloads: " + QString::number(ini.ReadInteger(S("Download"), S("numDL"), 3))
        << "Show 'Add download' message box: " + flag("Download", "msgBox", false)
        << "Proxy enable: " + flag("Download", "proxy", ProxyDefault);
    out << QString() << S("Font") << S("----");
    out << (ini.ValueExists(S("Settings"), S("textsize"))
                ? "Font size: " + QString::number(ini.ReadInteger(S("Settings"), S("textsize"), 10))
                : S("Font size: default"));
    out << QString() << S("QEmu") << S("----");
    out << "Use QEmu x64: " + flag("Qemu", "64bit", false) << "Enable F12 in menu: " + flag("Qemu", "F12menu", false)
        << "Qemu memory RAM: " + QString::number(ini.ReadInteger(S("Qemu"), S("memoryRAM"), 512)) + "Mb"
        << "Qemu VGA: " + text("Qemu", "VGA", S("cirrus"));
    const bool vhd = ini.ReadBool(S("Qemu"), S("EnableVHD"), false);
    out << "Enable Virtual HD: " + YesNo(vhd);
    const QString vhdPath = text("Qemu", "PositionVirtualHD", QString());
    if (vhd && !vhdPath.isEmpty())
        out << "Position of Virtual HD: " + vhdPath;
    out << "Use Virtual HD: " + flag("Qemu", "UseVHDhda", false);
    return out;
}

QString NextReportPath(const QString& logDir)
{
    QString path = logDir + "/log_report.txt";
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = logDir + "/log_report(" + QString::number(n) + ").txt";
    return path;
}

bool SaveReportLines(const QString& path, const QStringList& lines, QString* error)
{
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Text);
    for (const QString& line : lines) {
        if (!ok)
            break;
        ok = f.write((line + '\n').toUtf8()) >= 0;
    }
    ok = ok && f.commit();
    if (!ok && error)
        *error = f.errorString();
    return ok;
}

int CopiesFromText(const QString& text)
{
    const int n = SafeStrToInt(text);
    return n < 1 || n > 5 ? 1 : n;
}
