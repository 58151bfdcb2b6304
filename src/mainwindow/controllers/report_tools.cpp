#include "mainwindow/controllers/report_tools.h"
#include "core/write_behind.h"

#include "core/drive_files.h"
#include "core/program_settings.h"
#include "core/utils.h"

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
    if (!writebehind::Exists(ProgramSettings::PathIn(in.appDir)))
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

    // Absent keys show as what the program works with: their fallbacks.
    const ProgramSettings settings(in.appDir);
    const auto flag = [&](const BoolSetting& key) { return YesNo(settings.Read(key)); };
    const auto timeout = [&](const BoolSetting& use, const IntSetting& tenths) {
        return settings.Read(use) ? QString::number(settings.Read(tenths)) : Tr(rsno);
    };
    out << "Path lists: " + settings.Read(Setting::ListFolder) << "Path ISO: " + settings.Read(Setting::IsoDirectory)
        << "Language: " + settings.Read(Setting::Language);
    out << QString() << S("ISO Settings") << S("------------");
    out << "Timeout ISO: " + timeout(Setting::TimeoutUseIso, Setting::TimeoutIso)
        << "Shutdown ISO: " + flag(Setting::ShutdownIso) << "Path ISO VELKO: " + settings.Read(Setting::IsoVelko);
    out << QString() << S("USB Settings") << S("------------");
    out << "Timeout USB: " + timeout(Setting::TimeoutUseUsb, Setting::TimeoutUsb)
        << "Shutdown USB: " + flag(Setting::ShutdownUsb) << "Enable NTFS FileSystem: " + flag(Setting::Ntfs)
        << "Enable direct extraction: " + flag(Setting::DirectExtraction)
        << "Rewrite ISO (if present): " + flag(Setting::RewriteIso)
        << "Temp folder: " + settings.Read(Setting::TempFolder);
    out << QString() << S("Download") << S("--------");
    out << "Number of Simultaneous downloads: " + QString::number(settings.Read(Setting::DownloadSlots))
        << "Show 'Add download' message box: " + flag(Setting::AskBeforeDownload)
        << "Proxy enable: " + flag(Setting::Proxy);
    out << QString() << S("Font") << S("----");
    out << (settings.Has(Setting::TextSize) ? "Font size: " + QString::number(settings.Read(Setting::TextSize))
                                            : S("Font size: default"));
    out << QString() << S("QEmu") << S("----");
    out << "Use QEmu x64: " + flag(Setting::Qemu64) << "Enable F12 in menu: " + flag(Setting::QemuBootMenu)
        << "Qemu memory RAM: " + QString::number(settings.Read(Setting::QemuMemory)) + "Mb"
        << "Qemu VGA: " + settings.Read(Setting::QemuVga);
    const bool vhd = settings.Read(Setting::VirtualHdOn);
    out << "Enable Virtual HD: " + YesNo(vhd);
    const QString vhdPath = settings.Read(Setting::VirtualHd);
    if (vhd && !vhdPath.isEmpty())
        out << "Position of Virtual HD: " + vhdPath;
    out << "Use Virtual HD: " + flag(Setting::VirtualHdFirst);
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
