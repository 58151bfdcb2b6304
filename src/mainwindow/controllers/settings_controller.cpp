/*
 * Handles the settings menus. Each click reads the menu item's mark, writes the matching value to
 * the program's settings file and updates the window through the SettingsView interface. The free
 * functions here run the folder dialogs and the font-size steps. The controller keeps a copy of
 * the loaded configuration, the chosen language code and what it last applied. It also owns one
 * connectivity check whose result is passed to every waiting caller. Wire connects the menu items
 * to these handlers.
 */
#include "mainwindow/controllers/settings_controller.h"

#include "builder/build_steps.h"
#include "core/config_switches.h"
#include "core/connectivity.h"
#include "core/housekeeping.h"
#include "core/program_settings.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "core/secret_store.h"
#include "core/ui_prompts.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/config_loader.h"
#include "mainwindow/controllers/selection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDir>
#include <QFileInfo>

namespace {

bool SameFolder(const QString& a, const QString& b)
{
    // Both paths are made absolute against the current directory and cleaned, so "/iso/" and
    // "/iso/sub/.." match; links are not resolved.
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

constexpr ResString rsisofolderlabel{"rsisofolderlabel", "ISO Folder choosed"};
constexpr ResString rstempfolderchosenlabel{"rstempfolderchosenlabel", "Temp Folder choosed"};

QString ChooseTitle(const char* what, const char* fallback)
{
    // Falls back to the fixed English title when rschoosefolder cannot be formatted with the one
    // argument.
    return FormatResStrict(rschoosefolder, "%s", {QString::fromLatin1(what)}).value_or(QString::fromLatin1(fallback));
}

std::optional<int> StoredTextSize(const ProgramSettings& settings)
{
    // No stored key gives no size, so the font steps use their fixed starting values.
    if (!settings.Has(Setting::TextSize))
        return std::nullopt;
    return settings.Read(Setting::TextSize);
}

} // namespace

const QList<SettingSwitch>& SettingSwitches()
{
    // The third field makes FlipSwitch search the drives again after storing; only the first two
    // switches set it.
    static const QList<SettingSwitch> table = {
        {MenuId::MenuUSBHideHD, Setting::HideHd, true},
        {MenuId::MenuBLEn, Setting::BlackList, true},
        {MenuId::MenuDownMsgBox, Setting::AskBeforeDownload, false},
        {MenuId::MenuDownRepo, Setting::SystemWget, false},
        {MenuId::MenuQEMU64bit, Setting::Qemu64, false},
        {MenuId::MenuQEMUF12, Setting::QemuBootMenu, false},
        {MenuId::MenuQEMUKVM, Setting::QemuKvm, false},
    };
    return table;
}

FolderChoice ChooseIsoFolder(const QString& appDir, const QString& current, UiPrompts& prompts)
{
    FolderChoice choice;
    const auto folder = prompts.chooseFolder(ChooseTitle("ISO", "Choose ISO Folder"), current);
    // A cancelled dialog, an empty answer or the same folder leave the choice empty, and nothing
    // is written.
    if (!folder || folder->isEmpty() || SameFolder(*folder, current))
        return choice;
    choice.folder = QDir::cleanPath(*folder);
    // When CheckPath refuses, the folder is still returned but stored stays false.
    if (CheckPath(choice.folder, Say(rsisofolderlabel), prompts)) {
        ProgramSettings(appDir).Write(Setting::IsoDirectory, choice.folder);
        choice.stored = true;
    }
    return choice;
}

FolderChoice ChooseTempFolder(const QString& appDir, const QString& current, UiPrompts& prompts)
{
    FolderChoice choice;
    const ProgramSettings settings(appDir);
    // The dialog starts at the stored folder; with nothing stored it falls back to current, or to
    // the setting's default when current is empty.
    const QString stored = settings.Read(Setting::TempFolder,
                                         current.isEmpty() ? settings.Default(Setting::TempFolder) : current);
    const auto folder = prompts.chooseFolder(ChooseTitle("Temp", "Choose temporary folder"), stored);
    if (!folder || folder->isEmpty() || SameFolder(*folder, stored))
        return choice;
    const QString chosen = QDir::cleanPath(*folder);
    if (!CheckPath(chosen, Say(rstempfolderchosenlabel), prompts))
        return choice;
    Said why;
    // A folder that StagingFolderMayBeEmptied refuses is never stored: the English reason goes to
    // the log and the shown one into the warning.
    if (!buildsteps::StagingFolderMayBeEmptied(appDir, chosen, QString(), &why)) {
        LogLine("Temp folder refused: " + chosen + " (" + why.english + ")");
        prompts.message(QStringLiteral("VELKO Tallimor"), FormatRes(rstempnotbuildfolder, "%s", {why.shown}),
                        Severity::Warning);
        return choice;
    }
    ProgramSettings(appDir).Write(Setting::TempFolder, chosen);
    choice.folder = chosen;
    choice.stored = true;
    return choice;
}

// E.g. stored 10 gives 12 and stored 23 gives 24, the cap; nothing stored gives 12.
int IncreasedFontSize(std::optional<int> stored) { return stored ? std::min(24, *stored + 2) : 12; }

int DecreasedFontSize(std::optional<int> stored)
{
    if (!stored)
        return 10;
    // E.g. stored 10 gives 8 and stored 3 gives 2, the floor; nothing stored gives 10.
    return std::max(2, *stored - 2);
}

SettingsController::SettingsController(std::unique_ptr<SettingsView> window, QObject* parent)
    : QObject(parent), window_(std::move(window))
{
    ping_ = new ConnectivityCheck(window_->Program().appDir, this);
    connect(ping_, &ConnectivityCheck::statusText, this, [this](const QString& text) {
        // The shown text is remembered so that finished clears panel 1 only if the panel still
        // holds it.
        pingShown_ = text;
        window_->SetStatusPanelText(text, 1);
    });
    connect(ping_, &ConnectivityCheck::finished, this, [this](bool online) {
        // Panel 1 does not go on saying the check runs, also when the
        // language changed meanwhile.
        if (!pingShown_.isEmpty() && window_->StatusPanelText(1) == pingShown_)
            window_->SetStatusPanelText(QString(), 1);
        pingShown_.clear();
        // The waiting list is swapped out before the calls, so a callback that asks for a new
        // check lands in a fresh list instead of this round's; null callbacks are skipped.
        const auto waiting = std::exchange(waiting_, {});
        for (const auto& done : waiting)
            if (done)
                done(online);
        emit connectivityChecked(online);
    });
    // Kept for UpdateLanguage, where the command-line arguments take part in choosing the language
    // code.
    arguments_ = QCoreApplication::arguments();
}

SettingsController::~SettingsController() = default;

// Each call opens a fresh ProgramSettings on the settings file in the program's folder.
ProgramSettings SettingsController::Stored() const { return ProgramSettings(window_->Program().appDir); }

void SettingsController::Wire()
{
    for (const SettingSwitch& s : SettingSwitches())
        window_->Wire(s.item, [this, s] { FlipSwitch(s); });
    window_->Wire(MenuId::MenuISOTimeout, [this] { MenuISOTimeoutClick(); });
    window_->Wire(MenuId::MenuUSBTimeout, [this] { MenuUSBTimeoutClick(); });
    window_->Wire(MenuId::MenuQEMUSetRAM, [this] { MenuQEMUSetRAMClick(); });
    window_->Wire(MenuId::MenuDownProxyParam, [this] { MenuDownProxyParamClick(); });
    window_->Wire(MenuId::MenuDownProxyEn, [this] { MenuDownProxyEnClick(); });
    window_->Wire(MenuId::MenuUSBNTFS, [this] { MenuUSBNTFSClick(); });
    window_->Wire(MenuId::MenuUSBDisabTivanel, [this] { MenuUSBDisabTivanelClick(); });
    window_->Wire(MenuId::MenuUSBChangeTemp, [this] { MenuUSBChangeTempClick(); });
    window_->Wire(MenuId::MenuDownFolder, [this] { MenuDownFolderClick(); });
    // The three pause items share one handler, each passing its own tenths.
    window_->Wire(MenuId::MenuDown20, [this] { MenuDownWaitClick(20); });
    window_->Wire(MenuId::MenuDown50, [this] { MenuDownWaitClick(50); });
    window_->Wire(MenuId::MenuDown100, [this] { MenuDownWaitClick(100); });
    window_->Wire(MenuId::MenuQEMUSetVHD, [this] { MenuQEMUSetVHDClick(); });
    window_->Wire(MenuId::MenuQEMUEnVHD, [this] { MenuQEMUEnVHDClick(); });
    window_->Wire(MenuId::MenuQEMUUseVHD, [this] { MenuQEMUUseVHDClick(); });
    window_->Wire(MenuId::MenuFont25, [this] { MenuFont25Click(); });
    window_->Wire(MenuId::MenuFont50, [this] { MenuFont50Click(); });
    window_->Wire(MenuId::MenuFontIncrease, [this] { MenuFontIncreaseClick(); });
    window_->Wire(MenuId::MenuFontDecrease, [this] { MenuFontDecreaseClick(); });
    window_->Wire(MenuId::MenuFontReset, [this] { MenuFontResetClick(); });
}

void SettingsController::ConfigLoaded(const ConfigState& state)
{
    config_ = state;
    languageCode_ = config_.languageCode;
    // The text size is applied only when the configuration holds one; the copied state also
    // supplies the folders the folder dialogs start from.
    if (config_.textSize)
        SetFontSize(*config_.textSize);
    MovePlainProxyPassword(window_->Program().appDir, ProgramSecrets());
}

// ---- switches ---------------------------------------------------------------

void SettingsController::FlipSwitch(const SettingSwitch& s)
{
    // The click has already flipped a checkable item's mark: the state to
    // store is the opposite of the one before the click, which is the mark now.
    const bool on = window_->ItemChecked(s.item);
    Stored().Write(s.key, on);
    window_->SetItemChecked(s.item, on);
    if (s.searchDrivesAfter)
        window_->SearchDrives();
}

void SettingsController::MenuISOTimeoutClick() { window_->EditValue(QStringLiteral("ISO")); }
void SettingsController::MenuUSBTimeoutClick() { window_->EditValue(QStringLiteral("USB")); }
void SettingsController::MenuQEMUSetRAMClick() { window_->EditValue(QStringLiteral("memoryRAM")); }
void SettingsController::MenuDownProxyParamClick() { window_->EditValue(QStringLiteral("proxy")); }

void SettingsController::MenuDownProxyEnClick()
{
    const MenuId item = MenuId::MenuDownProxyEn;
    const bool wasChecked = !window_->ItemChecked(item); // the click flipped it already
    // The user name as the file held it before any dialog: credentials typed
    // now switch the proxy on only at the next click.
    const QString userBefore = Stored().Read(Setting::ProxyUser);
    // Unchecking needs no credentials: the proxy is switched off and the item stays unchecked.
    if (wasChecked) {
        Stored().Write(Setting::Proxy, false);
        window_->SetItemChecked(item, false);
        return;
    }
    // The item is unchecked first. Without a stored user name, the parameters dialog opens and the
    // item stays unchecked even if a name is typed in. With a stored name, the proxy is switched
    // on and the item is checked.
    window_->SetItemChecked(item, false);
    if (userBefore.isEmpty())
        MenuDownProxyParamClick();
    if (!userBefore.isEmpty()) {
        Stored().Write(Setting::Proxy, true);
        window_->SetItemChecked(item, true);
    }
}

void SettingsController::MenuUSBNTFSClick()
{
    // The item is always unchecked again; this menu only shows the not-available message.
    window_->SetItemChecked(MenuId::MenuUSBNTFS, false);
    window_->Program().Prompts().message(QStringLiteral("VELKO Tallimor"), Tr(rsntfsnotavailable),
                                         Severity::Information);
}

void SettingsController::MenuUSBDisabTivanelClick()
{
    const bool wasChecked = !window_->ItemChecked(MenuId::MenuUSBDisabTivanel);
    // Checked means the Windows boot tool is switched off.
    const ProgramContext& program = window_->Program();
    // The stored switch takes the mark's old state, the opposite of the mark set below.
    WriteConfigSwitch(program.appDir, program.keys.dataKey, ConfigSwitch::Tivanel, wasChecked);
    window_->SetItemChecked(MenuId::MenuUSBDisabTivanel, !wasChecked);
    // Unchecking switches the tool back on, so nothing leaves the selection.
    if (wasChecked)
        return;
    // Without the Windows boot tool a drive takes one Windows installer and
    // one second-stage PE: the first ticked row of each kind stays, every
    // further one leaves the selection.
    CatalogListModel* windows = window_->Tabs().Model(CatalogList::Windows);
    // E.g. with installer rows 2, 5 and 7 ticked, row 2 stays, and rows 5 and 7 are unticked in
    // the model and dropped from the selection.
    for (const QString& kind : {QStringLiteral("Windows_installer_DER"), QStringLiteral("WindowsPE_2_DER")}) {
        bool kept = false;
        for (int row = 0; row < windows->rowCount(); ++row) {
            const SoftwarePtr entry = windows->Entry(row);
            if (!entry || entry->Derivata != kind || !windows->IsChecked(row))
                continue;
            if (!kept) {
                kept = true;
                continue;
            }
            windows->SetChecked(entry->ID, false);
            window_->Selection().ItemChecked(entry, false);
        }
    }
}

void SettingsController::MenuUSBChangeTempClick()
{
    // Forgotten before the dialog opens, so also when the user cancels it.
    window_->Build().ForgetRepeatCopy();
    const ProgramContext& program = window_->Program();
    const FolderChoice choice = ChooseTempFolder(program.appDir, config_.tempFolder, program.Prompts());
    // config_ follows only a stored folder; a refused or cancelled choice keeps the old one.
    if (choice.stored)
        config_.tempFolder = choice.folder;
}

void SettingsController::MenuDownFolderClick()
{
    const ProgramContext& program = window_->Program();
    const FolderChoice choice = ChooseIsoFolder(program.appDir, config_.isoDirectory, program.Prompts());
    // Unless changed() holds for the choice, config_ and the hints stay as they are; otherwise the
    // folder is taken and the hints are shown again.
    if (!choice.changed())
        return;
    config_.isoDirectory = choice.folder;
    LoadHint();
}

void SettingsController::MenuDownWaitClick(int tenths)
{
    const std::pair<MenuId, int> items[] = {{MenuId::MenuDown20, 20},
                                            {MenuId::MenuDown50, 50},
                                            {MenuId::MenuDown100, 100}};
    // A tenths value with no item of its own falls back to the 20 item.
    MenuId mine = MenuId::MenuDown20;
    for (const auto& [id, wait] : items)
        if (wait == tenths)
            mine = id;
    // Only an item that was not checked acts; its click must not clear it.
    if (!window_->ItemChecked(mine)) {
        window_->SetItemChecked(mine, true);
        return;
    }
    // E.g. clicking the 50 item while 20 is chosen stores 50 and leaves only the 50 item checked.
    Stored().Write(Setting::DownloadPause, tenths);
    for (const auto& [id, wait] : items)
        window_->SetItemChecked(id, id == mine);
}

void SettingsController::MenuQEMUSetVHDClick()
{
    FileChoice choice;
    choice.title = Tr(rschoosevhd);
    choice.start = window_->Program().appDir;
    choice.filters = {Tr(rsimagefiles) + " (*.raw *.qcow2 *.vmdk)"};
    const auto file = window_->Program().Prompts().chooseFile(choice);
    // A cancelled dialog, or a path that is not a file, changes nothing.
    if (!file || !QFileInfo(*file).isFile())
        return;
    // The path goes into both config_ and the settings; the menu then shows the disk enabled and
    // lets the use-first item be ticked.
    config_.virtualHDPath = *file;
    Stored().Write(Setting::VirtualHd, *file);
    window_->SetItemEnabled(MenuId::MenuQEMUEnVHD, true);
    window_->SetItemChecked(MenuId::MenuQEMUEnVHD, true);
    window_->SetItemEnabled(MenuId::MenuQEMUUseVHD, true);
}

void SettingsController::MenuQEMUEnVHDClick()
{
    const bool wasChecked = !window_->ItemChecked(MenuId::MenuQEMUEnVHD);
    ProgramSettings settings = Stored();
    // Switching off also unticks and greys the use-first item; both stored flags are written
    // between BeginUpdate and EndUpdate.
    if (wasChecked) {
        window_->SetItemChecked(MenuId::MenuQEMUEnVHD, false);
        window_->SetItemChecked(MenuId::MenuQEMUUseVHD, false);
        window_->SetItemEnabled(MenuId::MenuQEMUUseVHD, false);
        settings.BeginUpdate();
        settings.Write(Setting::VirtualHdOn, false);
        settings.Write(Setting::VirtualHdFirst, false);
        settings.EndUpdate();
    } else {
        window_->SetItemChecked(MenuId::MenuQEMUEnVHD, true);
        window_->SetItemEnabled(MenuId::MenuQEMUUseVHD, true);
        // Switching on writes only VirtualHdOn; the stored use-first flag and its item's mark are
        // left as they are.
        settings.Write(Setting::VirtualHdOn, true);
    }
}

void SettingsController::MenuQEMUUseVHDClick()
{
    // Stores the mark as the click left it.
    Stored().Write(Setting::VirtualHdFirst, window_->ItemChecked(MenuId::MenuQEMUUseVHD));
}

// ---- language ---------------------------------------------------------------

void SettingsController::UpdateLanguage()
{
    const QString folder = window_->Program().appDir + "/languages";
    // The current code, the arguments and LANG are weighed by ChooseLanguageCode.
    const QString code = ChooseLanguageCode(languageCode_, arguments_, qEnvironmentVariable("LANG"));
    {
        // The language in use is ticked: the code's own file, else its
        // language's ("en_US" ticks "en"), else English, which the program
        // shows when no translation serves the code.
        const QList<LanguageFile> files = LanguageFiles(folder);
        QString ticked = QStringLiteral("en");
        // The language part is tried before the full code, so a file for the full code wins. E.g.
        // "en_US" ticks "en_US" if that file exists, else "en" if that one does, else the item
        // stays at "en".
        for (const QString& wanted : {code.section('_', 0, 0), code})
            for (const LanguageFile& f : files)
                if (!wanted.isEmpty() && f.code == wanted)
                    ticked = wanted;
        QStringList codes;
        for (const LanguageFile& f : files)
            codes << f.code;
        const QPointer<SettingsController> self(this);
        // The callback holds a guarded pointer, so a language click after the controller is gone
        // does nothing.
        window_->ShowLanguages(codes, ticked, [self](const QString& chosen) {
            if (self)
                self->MenuLinguaClick(chosen);
        });
    }
    LogLine(QStringLiteral("Test Set Default Language"));
    // The file is read again only when the choice or the file changed.
    QString file;
    for (const LanguageFile& f : LanguageFiles(folder))
        if (f.code == code || (file.isEmpty() && f.code == code.section('_', 0, 0)))
            file = f.path;
    // -1 stands for no file, so a change between no file and a file is still seen.
    const qint64 stamp = file.isEmpty() ? -1 : QFileInfo(file).lastModified().toMSecsSinceEpoch();
    // The first call always applies. Later calls apply only when the path differs from what
    // ApplyLanguage last returned, or when the file's modification time moved.
    if (!languageApplied_ || file != appliedFile_ || stamp != appliedStamp_) {
        languageApplied_ = true;
        appliedFile_ = ApplyLanguage(folder, code);
        appliedStamp_ = stamp;
        Retranslate();
    }
    LogLine(QStringLiteral("Set Default Language OK"));
    // A separator of 23 '=' characters closes the language part of the log.
    LogLine(QString(23, QLatin1Char('=')));
    window_->ShowTitle();
}

void SettingsController::UpdateLanguageBeforeSettings()
{
    // The start-up checks speak before the settings are loaded; the stored
    // choice is read here only, never written.
    const QFileInfo file(ProgramSettings::PathIn(window_->Program().appDir));
    // A missing or unreadable settings file leaves languageCode_ as it was.
    if (file.isFile() && file.isReadable()) {
        const ProgramSettings settings = Stored();
        if (settings.Has(Setting::Language))
            languageCode_ = settings.Read(Setting::Language);
    }
    UpdateLanguage();
}

void SettingsController::MenuLinguaClick(const QString& code)
{
    window_->ShowTitle();
    languageCode_ = code;
    config_.languageCode = code;
    Stored().Write(Setting::Language, code);
    // Applied at once: the user sees the choice take effect.
    UpdateLanguage();
}

void SettingsController::Retranslate()
{
    window_->RetranslateCaptions();
    LoadHint();
}

// ---- font size --------------------------------------------------------------

const QStringList& SettingsController::FontControls()
{
    // Built once, on the first call, and kept for the rest of the run.
    static const QStringList names = [] {
        QStringList n;
        const char* tabs[][6] = {
            {"ListAntivirus", "", "AVComboSt", "AVComboCat", "AVSearch", "AVSelect"},
            {"ListUtility", "", "UTComboSt", "UTComboCat", "UTSearch", "UTSelect"},
            {"ListLinux", "", "LNXComboSt", "LNXComboCat", "LNXSearch", "LNXSelect"},
            {"ListWindows", "WINAdd", "WINComboSt", "WINComboCat", "WINSearch", "WINSelect"},
            {"ListExtra", "ExAdd", "EXComboSt", "EXComboCat", "EXSearch", "EXSelect"},
            {"ListSoftEng", "SOFTENGAdd", "SOFComboSt", "SOFComboCat", "SOFSearch", "SOFENGSelect"},
        };
        for (const auto& tab : tabs)
            for (const char* name : tab)
                if (*name)
                    n << QString::fromLatin1(name);
        n << "ListDownload"
          << "NumDL"
          << "startDL"
          << "clearDL"
          << "LabelDLName"
          << "LabelDLProgress"
          << "LabelDLSize"
          << "LabelDLSpeed"
          << "LabelDLTime";
        // Five numbered download slots per prefix, NameFile1 to NameFile5 and so on: 25 names.
        for (const char* slot : {"NameFile", "SizeFile", "SpeedDownload", "Time", "StopDL"})
            for (int i = 1; i <= 5; ++i)
                n << QString::fromLatin1(slot) + QString::number(i);
        n << "ReportEdit"
          << "TextSearchAll"
          << "ComboBurner"
          << "VendorBR"
          << "ModelBR"
          << "ComboVelox"
          << "nCopieUSB"
          << "copieUSB"
          << "LabelGroupUSB"
          << "DeviceUSB"
          << "DeviceUSB_Edit"
          << "SerialUSB"
          << "SerialUSB_Edit"
          << "SerialPNP"
          << "SerialPNP_Edit"
          << "LabelUSB"
          << "LabelUSB_Edit"
          << "SpazioLiberoUsb"
          << "SpazioLiberoUsb_Edit"
          << "SpazioTotaleUsb"
          << "SpazioTotaleUsb_Edit"
          << "USBCombo"
          << "Status"
          << "StatusBar1"
          << "btnClearReport";
        return n;
    }();
    return names;
}

void SettingsController::SetFontSize(int size)
{
    fontSize_ = size;
    window_->ApplyFontSize(WindowPointSize());
}

void SettingsController::ApplyFontCommand(int size, bool store)
{
    ProgramSettings settings = Stored();
    SetFontSize(size);
    // With store false the size is shown for this run only.
    if (store)
        settings.Write(Setting::TextSize, size);
}

// Fixed sizes, stored like the step commands.
void SettingsController::MenuFont25Click() { ApplyFontCommand(8, true); }
void SettingsController::MenuFont50Click() { ApplyFontCommand(6, true); }

void SettingsController::MenuFontIncreaseClick()
{
    // Steps from the stored size, not the one on screen: stored 10 gives 12, and nothing stored
    // gives 12.
    ApplyFontCommand(IncreasedFontSize(StoredTextSize(Stored())), true);
}

void SettingsController::MenuFontDecreaseClick()
{
    ApplyFontCommand(DecreasedFontSize(StoredTextSize(Stored())), true);
}

void SettingsController::MenuFontResetClick()
{
    ProgramSettings settings = Stored();
    if (settings.Has(Setting::TextSize))
        settings.Remove(Setting::TextSize);
    SetFontSize(0);
}

// ---- tool-tips --------------------------------------------------------------

void SettingsController::LoadHint() { window_->ShowHints(); }

// ---- connectivity -----------------------------------------------------------

void SettingsController::CheckConnectivity(int limitMs, bool logIt, bool retry, std::function<void(bool)> done)
{
    // Every caller's callback waits for the result. A call made while a check runs only joins it,
    // and that call's limit and flags are not used.
    waiting_ << std::move(done);
    if (!ping_->IsRunning())
        ping_->Start(limitMs, logIt, retry);
}
