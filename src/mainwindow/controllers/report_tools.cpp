/*
 * Builds lines of text for the report: a name search across the six catalogues, and a summary of
 * the selection's image sizes and of the stored settings. It also picks a free file name for a
 * saved report, saves the lines atomically, and reads a copies count from text. The functions
 * return lists or values and use no widgets. Setting values come from ProgramSettings, and absent
 * keys show as their fallbacks.
 */
#include "mainwindow/controllers/report_tools.h"
#include "core/write_behind.h"

#include "core/drive_files.h"
#include "core/file_primitives.h"
#include "core/program_settings.h"
#include "core/utils.h"

#include <QFileInfo>

namespace {
// For the fixed ASCII texts of this file, which are not translated.
QString S(const char* text) { return QString::fromLatin1(text); }

// The settings report's headings and labels; each label is followed by its value.
constexpr ResString rsrepsettings{"rsrepsettings", "Settings"};
constexpr ResString rsreptotvelko{"rsreptotvelko", "TOT VELKO tools ---> "};
constexpr ResString rsreptotantivirus{"rsreptotantivirus", "TOT ANTIVIRUS --> "};
constexpr ResString rsreptotutility{"rsreptotutility", "TOT UTILITY --> "};
constexpr ResString rsreptotlinux{"rsreptotlinux", "TOT LINUX --> "};
constexpr ResString rsreptotwindows{"rsreptotwindows", "TOT WINDOWS --> "};
constexpr ResString rsreptotextra{"rsreptotextra", "TOT EXTRA --> "};
constexpr ResString rsreptotuseful{"rsreptotuseful", "TOT USEFUL SOFTWARE --> "};
constexpr ResString rsreppathlists{"rsreppathlists", "Path lists: "};
constexpr ResString rsreppathiso{"rsreppathiso", "Path ISO: "};
constexpr ResString rsreplanguage{"rsreplanguage", "Language: "};
constexpr ResString rsrepisosettings{"rsrepisosettings", "ISO Settings"};
constexpr ResString rsreptimeoutiso{"rsreptimeoutiso", "Timeout ISO: "};
constexpr ResString rsrepshutdowniso{"rsrepshutdowniso", "Shutdown ISO: "};
constexpr ResString rsreppathisovelko{"rsreppathisovelko", "Path ISO VELKO: "};
constexpr ResString rsrepusbsettings{"rsrepusbsettings", "USB Settings"};
constexpr ResString rsreptimeoutusb{"rsreptimeoutusb", "Timeout USB: "};
constexpr ResString rsrepshutdownusb{"rsrepshutdownusb", "Shutdown USB: "};
constexpr ResString rsrepntfs{"rsrepntfs", "Enable NTFS FileSystem: "};
constexpr ResString rsrepdirectex{"rsrepdirectex", "Enable direct extraction: "};
constexpr ResString rsreprewriteiso{"rsreprewriteiso", "Rewrite ISO (if present): "};
constexpr ResString rsreptempfolder{"rsreptempfolder", "Temp folder: "};
constexpr ResString rsrepdownload{"rsrepdownload", "Download"};
constexpr ResString rsrepnumdl{"rsrepnumdl", "Number of Simultaneous downloads: "};
constexpr ResString rsrepmsgbox{"rsrepmsgbox", "Show 'Add download' message box: "};
constexpr ResString rsrepproxy{"rsrepproxy", "Proxy enable: "};
constexpr ResString rsrepfont{"rsrepfont", "Font"};
constexpr ResString rsrepfontsize{"rsrepfontsize", "Font size: "};
constexpr ResString rsrepfontdefault{"rsrepfontdefault", "Font size: default"};
constexpr ResString rsrepqemu{"rsrepqemu", "QEmu"};
constexpr ResString rsrepqemu64{"rsrepqemu64", "Use QEmu x64: "};
constexpr ResString rsrepf12{"rsrepf12", "Enable F12 in menu: "};
constexpr ResString rsrepqemuram{"rsrepqemuram", "Qemu memory RAM: "};
constexpr ResString rsrepqemuvga{"rsrepqemuvga", "Qemu VGA: "};
constexpr ResString rsrepvhdon{"rsrepvhdon", "Enable Virtual HD: "};
constexpr ResString rsrepvhdpath{"rsrepvhdpath", "Position of Virtual HD: "};
constexpr ResString rsrepvhdfirst{"rsrepvhdfirst", "Use Virtual HD: "};

// A heading in the language and its underline, as long as the heading.
QStringList Heading(const ResString& rs)
{
    // The underline has one dash per UTF-16 unit of the translated heading: "Settings" gets
    // "--------", eight dashes.
    const QString heading = Tr(rs);
    return {heading, QString(heading.size(), QLatin1Char('-'))};
}

QString YesNo(bool on) { return Tr(on ? rsyes : rsno); }

// The path is IsoPath and IsoFileName joined without a separator. A missing file, or a path that
// is not a regular file, counts as 0 bytes.
qint64 IsoBytes(const Software& s)
{
    const QFileInfo iso(s.IsoPath + s.IsoFileName);
    return iso.isFile() ? iso.size() : 0;
}
} // namespace

// An empty text matches every entry. Matching is case-insensitive and by substring, null entries
// are skipped, and names keep the list's order.
QStringList searchInListaSoft(const QString& text, const SoftwareList& list)
{
    QStringList names;
    for (const SoftwarePtr& s : list)
        if (s && (text.isEmpty() || s->Name.contains(text, Qt::CaseInsensitive)))
            names << s->Name;
    return names;
}

// Output is the count line and a blank line, then for each catalogue with hits its header, its
// names and a blank line. For example, two Linux hits for "ubu" give six lines. A search with no
// hits gives just the count line and the blank line.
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
        // hits is filled in the same order as lists, so hits[i] belongs to lists[i].first below.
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
    // Without a settings file, the report is empty: no heading is written.
    if (!writebehind::Exists(ProgramSettings::PathIn(in.appDir)))
        return {};
    QStringList out = QStringList{QString()} + Heading(rsrepsettings);
    // The VELKO tools' size is a fixed constant, with a larger one when the EFI menu is used.
    out << Tr(rsreptotvelko) + FormatSize(double(in.efiMenu ? NewDriveBytesEfi : NewDriveBytes));

    qint64 avr = 0, uti = 0, lnx = 0, win = 0, ext = 0, sof = 0;
    // Exact catalogue names are tested first. Any other file whose name contains "QEB_SOF" in any
    // case counts as useful software. A file that matches none of these adds to no total.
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
    out << Tr(rsreptotantivirus) + FormatSize(double(avr)) << Tr(rsreptotutility) + FormatSize(double(uti))
        << Tr(rsreptotlinux) + FormatSize(double(lnx)) << Tr(rsreptotwindows) + FormatSize(double(win));
    // The Extra and useful-software totals appear only when extras are enabled, even though they
    // were summed above.
    if (in.extraEnabled)
        out << Tr(rsreptotextra) + FormatSize(double(ext)) << Tr(rsreptotuseful) + FormatSize(double(sof));
    out << QString();

    // Absent keys show as what the program works with: their fallbacks.
    const ProgramSettings settings(in.appDir);
    const auto flag = [&](const ResString& label, const BoolSetting& key) {
        return Tr(label) + YesNo(settings.Read(key));
    };
    // Shows the stored timeout number when the timeout is in use, otherwise the translated "no".
    const auto timeout = [&](const ResString& label, const BoolSetting& use, const IntSetting& tenths) {
        return Tr(label) + (settings.Read(use) ? QString::number(settings.Read(tenths)) : Tr(rsno));
    };
    const auto text = [&](const ResString& label, const auto& key) { return Tr(label) + settings.Read(key); };
    out << text(rsreppathlists, Setting::ListFolder) << text(rsreppathiso, Setting::IsoDirectory)
        << text(rsreplanguage, Setting::Language);
    out << QString() << Heading(rsrepisosettings);
    out << timeout(rsreptimeoutiso, Setting::TimeoutUseIso, Setting::TimeoutIso)
        << flag(rsrepshutdowniso, Setting::ShutdownIso) << text(rsreppathisovelko, Setting::IsoVelko);
    out << QString() << Heading(rsrepusbsettings);
    out << timeout(rsreptimeoutusb, Setting::TimeoutUseUsb, Setting::TimeoutUsb)
        << flag(rsrepshutdownusb, Setting::ShutdownUsb) << flag(rsrepntfs, Setting::Ntfs)
        << flag(rsrepdirectex, Setting::DirectExtraction) << flag(rsreprewriteiso, Setting::RewriteIso)
        << text(rsreptempfolder, Setting::TempFolder);
    out << QString() << Heading(rsrepdownload);
    out << Tr(rsrepnumdl) + QString::number(settings.Read(Setting::DownloadSlots))
        << flag(rsrepmsgbox, Setting::AskBeforeDownload) << flag(rsrepproxy, Setting::Proxy);
    out << QString() << Heading(rsrepfont);
    // Has tells a stored size apart from none, so an absent size reads "default" rather than a
    // fallback number.
    out << (settings.Has(Setting::TextSize) ? Tr(rsrepfontsize) + QString::number(settings.Read(Setting::TextSize))
                                            : Tr(rsrepfontdefault));
    out << QString() << Heading(rsrepqemu);
    out << flag(rsrepqemu64, Setting::Qemu64) << flag(rsrepf12, Setting::QemuBootMenu)
        << Tr(rsrepqemuram) + QString::number(settings.Read(Setting::QemuMemory)) + "Mb"
        << text(rsrepqemuvga, Setting::QemuVga);
    const bool vhd = settings.Read(Setting::VirtualHdOn);
    out << Tr(rsrepvhdon) + YesNo(vhd);
    const QString vhdPath = settings.Read(Setting::VirtualHd);
    // The disk's path is listed only when the virtual disk is on and a path is stored.
    if (vhd && !vhdPath.isEmpty())
        out << Tr(rsrepvhdpath) + vhdPath;
    out << flag(rsrepvhdfirst, Setting::VirtualHdFirst);
    return out;
}

// The first free name wins: with log_report.txt and log_report(2).txt present, it returns
// log_report(3).txt. No "(1)" name is ever produced.
QString NextReportPath(const QString& logDir)
{
    QString path = logDir + "/log_report.txt";
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = logDir + "/log_report(" + QString::number(n) + ").txt";
    return path;
}

bool SaveReportLines(const QString& path, const QStringList& lines, QString* error)
{
    QByteArray text;
    // Every line, the last included, ends with a newline, and the text is encoded as UTF-8.
    for (const QString& line : lines)
        text += (line + '\n').toUtf8();
    // The temp name carries the run's token, as every save in the program
    // folder does: the next start removes what a killed run left.
    QString why;
    if (SaveFileAtomic(path, text, &why))
        return true;
    if (error)
        *error = why.startsWith(path + ": ") ? why.mid(path.size() + 2) : why;
    return false;
}

// Only counts from 1 to 5 pass. Anything else SafeStrToInt returns, such as 0 or 7, becomes 1.
int CopiesFromText(const QString& text)
{
    const int n = SafeStrToInt(text);
    return n < 1 || n > 5 ? 1 : n;
}
