/*
 * Runs the checks and loading steps of the main window's start, in a fixed order. FormCreate first
 * applies a language so that every message is translated. It then checks the program folder, the
 * settings file and the QEB catalogs, the required files, the first-start licence and the keys.
 * After that it loads the configuration and the stored language, resets a rejected temp or ISO
 * folder, loads the catalogs, starts the leftover sweep and the downloads, and fills the window. A
 * false return from any step stops the start.
 */
#include "mainwindow/controllers/startup.h"
#include "core/program_settings.h"
#include "core/write_behind.h"

#include "core/catalog_readers.h"
#include "core/housekeeping.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/ui_prompts.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/config_loader.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/controllers/start_sweep.h"

#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace {
// The day log keeps the English texts; the user reads them in the language.
constexpr ResString rscriticaltitle{"rscriticaltitle", "Critical Error!"};
constexpr ResString rspathnotfound{"rspathnotfound", "%s not found"};
constexpr ResString rskeysmissing{"rskeysmissing", "The program keys are missing: %s"};
constexpr ResString rspathofvelko{"rspathofvelko", "Path of VELKO Tallimor"};
constexpr ResString rstempfolderlabel{"rstempfolderlabel", "Temp Folder"};
constexpr ResString rsisodirectorylabel{"rsisodirectorylabel", "ISO Directory"};
constexpr ResString rsnotreadable{"rsnotreadable", "is not readable!\n\nThis problem might be due to read only "
                                                   "attributes, Antivirus or firewall settings!"};
constexpr ResString rssolved{"rssolved", "Solved!"};
constexpr ResString rsnovelko1{"rsnovelko1", "File VELKO_1 not found"};
constexpr ResString rsno7zip{"rsno7zip", "7zip not found"};
constexpr ResString rsnolicense{"rsnolicense", "File license not found"};
constexpr ResString rsnotoolguard{"rsnotoolguard",
                                  "%s is missing or cannot run: programs that VELKO Tallimor starts may go on "
                                  "running after it has been closed unexpectedly."};
// These titles come from the resource's English text, so log lines stay in English whatever
// language the window shows.
const QString kAttention = QString::fromLatin1(rsattentiontitle.text);
const QString kCritical = QString::fromLatin1(rscriticaltitle.text);
Said NotWritable() { return Say(rsnotwritable); }
Said NotReadable() { return Say(rsnotreadable); }

// access() checks the process's permission on the path; a path that is missing fails too.
bool Writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }
bool Readable(const QString& path) { return ::access(QFile::encodeName(path).constData(), R_OK) == 0; }

// Writes the English text to the day log and the critical log, then shows the translated text. It
// returns nothing, so the caller's start-up goes on. logJoin is the text placed between the title
// and the message in the logs.
void Attention(UiPrompts& prompts, const Said& text, const QString& logJoin = QStringLiteral(" "))
{
    LogLine(kAttention + logJoin + text.english);
    LogCritical(kAttention + logJoin + text.english);
    prompts.message(Tr(rsattentiontitle), text.shown, Severity::Error);
}

// Always returns false, so a check can end with `return Critical(...)`.
bool Critical(UiPrompts& prompts, const Said& text)
{
    LogLine(kCritical + " " + text.english);
    LogCritical(kCritical + " " + text.english);
    prompts.message(Tr(rscriticaltitle), text.shown, Severity::Error);
    return false;
}

// The program folder: it and its work folders writable (those made where
// missing), and its guard able to run.
void CheckProgramFolder(const QString& appDir, UiPrompts& prompts)
{
    // A missing program folder is reported, but the checks go on; the loop below then reports it
    // as not writable as well.
    if (!QFileInfo(appDir).isDir())
        Attention(prompts, Say(rspathnotfound, "%s", {appDir}), QStringLiteral(" with "));
    const QString folders[] = {appDir, appDir + "/CFG", appDir + "/tools", appDir + "/Temp", appDir + "/languages"};
    // Indices 0 and 1 (the program folder and CFG) are only checked; from tools onward (i >= 2), a
    // missing folder is created with mkpath before the writable test.
    for (int i = 0; i < 5; ++i) {
        if (i >= 2 && !QFileInfo(folders[i]).isDir())
            QDir().mkpath(folders[i]);
        if (!QFileInfo(folders[i]).isDir() || !Writable(folders[i]))
            Attention(prompts, folders[i] + " " + NotWritable());
    }
    // The program goes on without its guard, as it could before it had one.
    // One still starting is waited for here (five seconds from its start at
    // most): a guard that ends at once or never gets ready is told too.
    if (const QString guard = ToolGuardFault(); !guard.isEmpty())
        Attention(prompts, Say(rsnotoolguard, "%s", {guard}));
}

bool CheckConfigAndCatalogs(const QString& appDir, UiPrompts& prompts)
{
    const QString cfg = appDir + "/CFG/";
    const QString ini = ProgramSettings::PathIn(appDir);
    // The file on disk: one the writer thread still holds cannot be judged yet.
    if (QFileInfo::exists(ini)) {
        if (!Writable(ini))
            return Critical(prompts, ini + " " + NotWritable());
        if (!Readable(ini))
            return Critical(prompts, ini + " " + NotReadable());
    }
    // The first unreadable QEB catalog stops the start, with one message that names the group
    // rather than the file.
    for (const char* name : {"QEB.xml", "QEB_AVR.xml", "QEB_LNX.xml", "QEB_UTI.xml", "QEB_WIN.xml"})
        if (!Readable(cfg + QString::fromLatin1(name)))
            return Critical(prompts, cfg + "*QEB Files " + NotReadable());
    return true;
}

void SetUefiMarks(StartupWindow& window)
{
    // An empty Uefi value counts as GRUB2.
    const QString word = ProgramSettings(window.Program().appDir).Read(Setting::Uefi, QString());
    constexpr MenuId items[] = {MenuId::UefiGrubItem, MenuId::UefiRefindItem, MenuId::UefiCloverItem};
    int chosen = -1;
    if (word.isEmpty() || word == QLatin1String("GRUB2"))
        chosen = 0;
    else if (word == QLatin1String("REFIND"))
        chosen = 1;
    else if (word == QLatin1String("CLOVER"))
        chosen = 2;
    // A value other than the three known words leaves the marks of the items as they were.
    if (chosen < 0)
        return;
    for (int i = 0; i < 3; ++i)
        window.SetItemChecked(items[i], i == chosen);
}
} // namespace

bool LoadAllCatalogs(StartupWindow& window)
{
    ProgramContext& ctx = window.Program();
    // The base catalog goes into a copy of the lists, which is written back before the status
    // check, so the window holds the new catalog even when reading failed.
    CatalogLists c = window.Catalogs();
    CatalogReadStatus status = CatalogReadStatus::Ok;
    LogLine(QStringLiteral("Load Section Files..."));
    c.CatalogDER = LoadBaseCatalog(ctx, BaseCatalogName, &status);
    window.SetCatalogs(c);
    // On a read failure the burner is not forgotten and no tab is loaded.
    if (status != CatalogReadStatus::Ok)
        return false;
    window.ForgetBurner();
    LogLine("Load Derivates " + ctx.catalogDates.DER);
    return window.Tabs().LoadAllTabs();
}

QList<RequiredFile> RequiredFiles()
{
    // FormCreate checks every path of an entry, so "7z" and "7z.so" must both exist; the first
    // path that is missing stops the start with that entry's message.
    return {
        {{QStringLiteral("VELKO_1")}, Tr(rsnovelko1)},
        {{QStringLiteral("7z"), QStringLiteral("7z.so")}, Tr(rsno7zip)},
        {{QStringLiteral("CFG/license.txt")}, Tr(rsnolicense)},
    };
}

bool FormCreate(StartupWindow& window, const QDate& today)
{
    ProgramContext& ctx = window.Program();
    UiPrompts& prompts = ctx.Prompts();
    const QString appDir = ctx.appDir;
    // Every start-up message, from the first, in the user's language.
    window.Settings().UpdateLanguageBeforeSettings();
    if (!CheckPath(appDir, Say(rspathofvelko), prompts))
        return false;
    ctx.Password().Clear();
    // 41 asterisks frame the start-up lines in the day log.
    const QString stars(41, QLatin1Char('*'));
    LogLine(stars);
    LogLine("Start VELKO Tallimor in " + appDir);
    LogLine("OS Version: " + KernelLabel());
    LogLine("VELKO Tallimor Version " + window.ProgramVersion());
    LogLine(stars);
    LogLine("GetCurrentPath=" + appDir + " -=- GetCurrentDirUTF8=" + QDir::currentPath());

    CheckProgramFolder(appDir, prompts);
    const QString cfg = appDir + "/CFG/";
    if (!CheckConfigAndCatalogs(appDir, prompts))
        return false;
    for (const RequiredFile& required : RequiredFiles())
        for (const QString& path : required.paths)
            if (!QFileInfo::exists(appDir + "/" + path)) {
                // A missing VELKO_1 also gets its full path in the day log.
                if (path == QLatin1String("VELKO_1"))
                    LogLine("VELKO_1 not found in " + appDir + "/VELKO_1");
                prompts.message(QStringLiteral("VELKO Tallimor"), required.message, Severity::Error);
                return false;
            }

    // The agreement of a first start is in the desktop's language or the one
    // asked for, applied above.
    if (!writebehind::Exists(ProgramSettings::PathIn(appDir))) {
        // Refusing the licence ends the start.
        if (!window.AcceptLicense())
            return false;
    }

    // Without a data key the start stops, naming CFG/keys.ini.
    if (ctx.keys.dataKey.isEmpty()) {
        prompts.message(Tr(rscriticaltitle), FormatRes(rskeysmissing, "%s", {cfg + "keys.ini"}), Severity::Error);
        return false;
    }

    LogLine(QStringLiteral("Load configuration"));
    window.LoadConfig();
    // The stored language, before the catalogs fill the lists and boxes.
    window.Settings().UpdateLanguage();
    LogLine(QStringLiteral("VELKO Tallimor have been configured"));
    const ConfigState& config = window.Settings().Config();
    LogLine("The Temp folder is " + config.tempFolder);
    LogLine("The ISOs Directory is " + config.isoDirectory);

    // When CheckPath rejects the temp folder, the settings file gets the default value and the
    // user is told the problem is solved; the ISO directory below is handled the same way.
    if (!CheckPath(config.tempFolder, Say(rstempfolderlabel), prompts)) {
        ProgramSettings settings(appDir);
        settings.Write(Setting::TempFolder, settings.Default(Setting::TempFolder));
        prompts.message(QStringLiteral("VELKO Tallimor"), Tr(rssolved), Severity::Information);
    }
    if (!CheckPath(config.isoDirectory, Say(rsisodirectorylabel), prompts)) {
        ProgramSettings settings(appDir);
        settings.Write(Setting::IsoDirectory, settings.Default(Setting::IsoDirectory));
        prompts.message(QStringLiteral("VELKO Tallimor"), Tr(rssolved), Severity::Information);
    }

    LoadEndpointEntries(ctx);
    LogLine(QStringLiteral("Load link"));
    // An ISO folder that cannot be written to is only reported; the start goes on.
    if (!config.isoDirectory.isEmpty() && !Writable(config.isoDirectory))
        Attention(prompts, config.isoDirectory + " " + NotWritable());

    // A catalog that cannot be read stops the program after its message.
    if (!LoadAllCatalogs(window))
        return false;

    window.ShowWindowsTabUnavailable();
    // The date comes from the caller, so the age of old logs is judged against the date passed in.
    DeleteOldLog(appDir + "/log", today);
    // What killed runs left where the program saves (its folder, the
    // download folder) goes on a thread of its own: the window does not wait.
    StartLeftoverSweep(ctx, StartSweepFolders(appDir, config.isoDirectory));

    window.Downloads().StartUp();
    LogLine(QStringLiteral("Load Downloads"));
    window.LoadExtraFiles();
    LogLine(QStringLiteral("Extra Files loaded"));
    // The selection list from CFG/charger.xml is read after the catalogs and the downloads, just
    // before the first page is shown.
    window.LoadSelectionList(ctx.CfgPath(QStringLiteral("charger.xml")));
    window.ShowFirstPage();
    // The UEFI marks are read from the settings file last, after the window is filled.
    SetUefiMarks(window);
    LogLine(QStringLiteral("Run!"));
    LogLine(stars);
    return true;
}
