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
#include "dialogs/captions.h"
#include "dialogs/insertText.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/downloads_page.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/menu_table.h"
#include "mainwindow/window_captions.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <cmath>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// The tool-tips of LoadHint.
constexpr ResString rshintburniso{"rshintburniso", "Burn ISO"};
constexpr ResString rshintstartdl{"rshintstartdl", "Start download"};
constexpr ResString rshintnumdl{"rshintnumdl", "Number of simultaneous downloads"};
constexpr ResString rshintsearchburn{"rshintsearchburn", "Search burner"};
constexpr ResString rshintextra{"rshintextra", "Extra"};
constexpr ResString rshintsearchusb{"rshintsearchusb", "Detect and select USB unit"};
constexpr ResString rshinttestqemu{"rshinttestqemu", "Test %s with QEMU"};
constexpr ResString rshintcreavelko{"rshintcreavelko", "Create VELKO %s"};
constexpr ResString rshintexit{"rshintexit", "Exit from VELKO"};
constexpr ResString rshintantivirus{"rshintantivirus", "Antivirus"};
constexpr ResString rshintutility{"rshintutility", "Utility"};
constexpr ResString rshintlinux{"rshintlinux", "Linux"};
constexpr ResString rshintdownload{"rshintdownload", "Download"};
constexpr ResString rshintreport{"rshintreport", "Report"};
constexpr ResString rshintwindows{"rshintwindows",
                                  "This feature is avaialble only for Windows version of VELKO Tallimor"};
constexpr ResString rshintstopdl{"rshintstopdl", "Stop single download"};
constexpr ResString rshintlogo{"rshintlogo", "Open VELKO's web site"};

bool SameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

constexpr ResString rsisofolderlabel{"rsisofolderlabel", "ISO Folder choosed"};
constexpr ResString rstempfolderchosenlabel{"rstempfolderchosenlabel", "Temp Folder choosed"};

QString ChooseTitle(const char* what, const char* fallback)
{
    return FormatResStrict(rschoosefolder, "%s", {QString::fromLatin1(what)}).value_or(QString::fromLatin1(fallback));
}

std::optional<int> StoredTextSize(const ProgramSettings& settings)
{
    if (!settings.Has(Setting::TextSize))
        return std::nullopt;
    return settings.Read(Setting::TextSize);
}

} // namespace

const QList<SettingSwitch>& SettingSwitches()
{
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
    if (!folder || folder->isEmpty() || SameFolder(*folder, current))
        return choice;
    choice.folder = QDir::cleanPath(*folder);
    if (CheckPath(choice.folder, Tr(rsisofolderlabel), prompts)) {
        ProgramSettings(appDir).Write(Setting::IsoDirectory, choice.folder);
        choice.stored = true;
    }
    return choice;
}

FolderChoice ChooseTempFolder(const QString& appDir, const QString& current, UiPrompts& prompts)
{
    FolderChoice choice;
    const ProgramSettings settings(appDir);
    const QString stored = settings.Read(Setting::TempFolder,
                                         current.isEmpty() ? settings.Default(Setting::TempFolder) : current);
    const auto folder = prompts.chooseFolder(ChooseTitle("Temp", "Choose temporary folder"), stored);
    if (!folder || folder->isEmpty() || SameFolder(*folder, stored))
        return choice;
    const QString chosen = QDir::cleanPath(*folder);
    if (!CheckPath(chosen, Tr(rstempfolderchosenlabel), prompts))
        return choice;
    QString why;
    if (!buildsteps::StagingFolderMayBeEmptied(appDir, chosen, QString(), &why)) {
        LogLine("Temp folder refused: " + chosen + " (" + why + ")");
        prompts.message(QStringLiteral("VELKO Tallimor"), FormatRes(rstempnotbuildfolder, "%s", {why}),
                        Severity::Warning);
        return choice;
    }
    ProgramSettings(appDir).Write(Setting::TempFolder, chosen);
    choice.folder = chosen;
    choice.stored = true;
    return choice;
}

int IncreasedFontSize(std::optional<int> stored) { return stored ? std::min(24, *stored + 2) : 12; }

int DecreasedFontSize(std::optional<int> stored)
{
    if (!stored)
        return 10;
    return std::max(2, *stored - 2);
}

SettingsController::SettingsController(TFormMain& form) : QObject(&form), form_(form)
{
    ping_ = new ConnectivityCheck(form.Program().appDir, this);
    connect(ping_, &ConnectivityCheck::statusText, this,
            [this](const QString& text) { form_.SetStatusPanelText(text, 1); });
    connect(ping_, &ConnectivityCheck::finished, this, [this](bool online) {
        // Panel 1 does not go on saying the check runs.
        if (form_.StatusPanelText(1) == Tr(rscheckinginternetconnetcion) + "...")
            form_.SetStatusPanelText(QString(), 1);
        const auto waiting = std::exchange(waiting_, {});
        for (const auto& done : waiting)
            if (done)
                done(online);
        emit connectivityChecked(online);
    });
    arguments_ = QCoreApplication::arguments();
}

SettingsController::~SettingsController() = default;

ProgramSettings SettingsController::Stored() const { return ProgramSettings(form_.Program().appDir); }

void SettingsController::Wire()
{
    for (const SettingSwitch& s : SettingSwitches())
        form_.Wire(s.item, [this, s] { FlipSwitch(s); });
    form_.Wire(MenuId::MenuISOTimeout, [this] { MenuISOTimeoutClick(); });
    form_.Wire(MenuId::MenuUSBTimeout, [this] { MenuUSBTimeoutClick(); });
    form_.Wire(MenuId::MenuQEMUSetRAM, [this] { MenuQEMUSetRAMClick(); });
    form_.Wire(MenuId::MenuDownProxyParam, [this] { MenuDownProxyParamClick(); });
    form_.Wire(MenuId::MenuDownProxyEn, [this] { MenuDownProxyEnClick(); });
    form_.Wire(MenuId::MenuUSBNTFS, [this] { MenuUSBNTFSClick(); });
    form_.Wire(MenuId::MenuUSBDisabTivanel, [this] { MenuUSBDisabTivanelClick(); });
    form_.Wire(MenuId::MenuUSBChangeTemp, [this] { MenuUSBChangeTempClick(); });
    form_.Wire(MenuId::MenuDownFolder, [this] { MenuDownFolderClick(); });
    form_.Wire(MenuId::MenuDown20, [this] { MenuDownWaitClick(20); });
    form_.Wire(MenuId::MenuDown50, [this] { MenuDownWaitClick(50); });
    form_.Wire(MenuId::MenuDown100, [this] { MenuDownWaitClick(100); });
    form_.Wire(MenuId::MenuQEMUSetVHD, [this] { MenuQEMUSetVHDClick(); });
    form_.Wire(MenuId::MenuQEMUEnVHD, [this] { MenuQEMUEnVHDClick(); });
    form_.Wire(MenuId::MenuQEMUUseVHD, [this] { MenuQEMUUseVHDClick(); });
    form_.Wire(MenuId::MenuFont25, [this] { MenuFont25Click(); });
    form_.Wire(MenuId::MenuFont50, [this] { MenuFont50Click(); });
    form_.Wire(MenuId::MenuFontIncrease, [this] { MenuFontIncreaseClick(); });
    form_.Wire(MenuId::MenuFontDecrease, [this] { MenuFontDecreaseClick(); });
    form_.Wire(MenuId::MenuFontReset, [this] { MenuFontResetClick(); });
}

void SettingsController::ConfigLoaded(const ConfigState& state)
{
    config_ = state;
    languageCode_ = config_.languageCode;
    if (config_.textSize)
        SetFontSize(*config_.textSize);
    MovePlainProxyPassword(form_.Program().appDir, ProgramSecrets());
}

// ---- switches ---------------------------------------------------------------

void SettingsController::FlipSwitch(const SettingSwitch& s)
{
    QAction* item = form_.Item(s.item);
    // The click has already flipped a checkable item's mark: the state to
    // store is the opposite of the one before the click, which is the mark now.
    const bool on = item->isChecked();
    Stored().Write(s.key, on);
    item->setChecked(on);
    if (s.searchDrivesAfter)
        form_.searchUSBClick();
}

void SettingsController::MenuISOTimeoutClick()
{
    TInsertText::Run(form_.Program().appDir, QStringLiteral("ISO"), form_.Prompts(), &form_);
}

void SettingsController::MenuUSBTimeoutClick()
{
    TInsertText::Run(form_.Program().appDir, QStringLiteral("USB"), form_.Prompts(), &form_);
}

void SettingsController::MenuQEMUSetRAMClick()
{
    TInsertText::Run(form_.Program().appDir, QStringLiteral("memoryRAM"), form_.Prompts(), &form_);
}

void SettingsController::MenuDownProxyParamClick()
{
    TInsertText::Run(form_.Program().appDir, QStringLiteral("proxy"), form_.Prompts(), &form_);
}

void SettingsController::MenuDownProxyEnClick()
{
    QAction* item = form_.Item(MenuId::MenuDownProxyEn);
    const bool wasChecked = !item->isChecked(); // the click flipped it already
    // The user name as the file held it before any dialog: credentials typed
    // now switch the proxy on only at the next click.
    const QString userBefore = Stored().Read(Setting::ProxyUser);
    if (wasChecked) {
        Stored().Write(Setting::Proxy, false);
        item->setChecked(false);
        return;
    }
    item->setChecked(false);
    if (userBefore.isEmpty())
        MenuDownProxyParamClick();
    if (!userBefore.isEmpty()) {
        Stored().Write(Setting::Proxy, true);
        item->setChecked(true);
    }
}

void SettingsController::MenuUSBNTFSClick()
{
    form_.Item(MenuId::MenuUSBNTFS)->setChecked(false);
    form_.Prompts().message(QStringLiteral("VELKO Tallimor"), Tr(rsntfsnotavailable), Severity::Information);
}

void SettingsController::MenuUSBDisabTivanelClick()
{
    QAction* item = form_.Item(MenuId::MenuUSBDisabTivanel);
    const bool wasChecked = !item->isChecked();
    // Checked means the Windows boot tool is switched off.
    WriteConfigSwitch(form_.Program().appDir, form_.Program().keys.dataKey, ConfigSwitch::Tivanel, wasChecked);
    item->setChecked(!wasChecked);
    if (wasChecked)
        return;
    // Without the Windows boot tool a drive takes one Windows installer and
    // one second-stage PE: the first ticked row of each kind stays, every
    // further one leaves the selection.
    CatalogListModel* windows = form_.Tabs().Model(CatalogList::Windows);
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
            form_.Selection().ItemChecked(entry, false);
        }
    }
}

void SettingsController::MenuUSBChangeTempClick()
{
    form_.Build().ForgetRepeatCopy();
    const FolderChoice choice = ChooseTempFolder(form_.Program().appDir, config_.tempFolder, form_.Prompts());
    if (choice.stored)
        config_.tempFolder = choice.folder;
}

void SettingsController::MenuDownFolderClick()
{
    const FolderChoice choice = ChooseIsoFolder(form_.Program().appDir, config_.isoDirectory, form_.Prompts());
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
    MenuId mine = MenuId::MenuDown20;
    for (const auto& [id, wait] : items)
        if (wait == tenths)
            mine = id;
    QAction* item = form_.Item(mine);
    // Only an item that was not checked acts; its click must not clear it.
    if (!item->isChecked()) {
        item->setChecked(true);
        return;
    }
    Stored().Write(Setting::DownloadPause, tenths);
    for (const auto& [id, wait] : items)
        form_.Item(id)->setChecked(id == mine);
}

void SettingsController::MenuQEMUSetVHDClick()
{
    FileChoice choice;
    choice.title = Tr(rschoosevhd);
    choice.start = form_.Program().appDir;
    choice.filters = {Tr(rsimagefiles) + " (*.raw *.qcow2 *.vmdk)"};
    const auto file = form_.Prompts().chooseFile(choice);
    if (!file || !QFileInfo(*file).isFile())
        return;
    config_.virtualHDPath = *file;
    Stored().Write(Setting::VirtualHd, *file);
    form_.SetItemEnabled(MenuId::MenuQEMUEnVHD, true);
    form_.Item(MenuId::MenuQEMUEnVHD)->setChecked(true);
    form_.SetItemEnabled(MenuId::MenuQEMUUseVHD, true);
}

void SettingsController::MenuQEMUEnVHDClick()
{
    QAction* item = form_.Item(MenuId::MenuQEMUEnVHD);
    QAction* useItem = form_.Item(MenuId::MenuQEMUUseVHD);
    const bool wasChecked = !item->isChecked();
    ProgramSettings settings = Stored();
    if (wasChecked) {
        item->setChecked(false);
        useItem->setChecked(false);
        form_.SetItemEnabled(MenuId::MenuQEMUUseVHD, false);
        settings.BeginUpdate();
        settings.Write(Setting::VirtualHdOn, false);
        settings.Write(Setting::VirtualHdFirst, false);
        settings.EndUpdate();
    } else {
        item->setChecked(true);
        form_.SetItemEnabled(MenuId::MenuQEMUUseVHD, true);
        settings.Write(Setting::VirtualHdOn, true);
    }
}

void SettingsController::MenuQEMUUseVHDClick()
{
    QAction* item = form_.Item(MenuId::MenuQEMUUseVHD);
    Stored().Write(Setting::VirtualHdFirst, item->isChecked());
}

// ---- language ---------------------------------------------------------------

void SettingsController::UpdateLanguage()
{
    const QString folder = form_.Program().appDir + "/languages";
    QMenu* menu = form_.Menu(MenuId::MenuLingua);
    const QString code = ChooseLanguageCode(languageCode_, arguments_, qEnvironmentVariable("LANG"));
    {
        for (QAction* a : menu->actions())
            if (a->property("languageItem").toBool()) {
                menu->removeAction(a);
                // The menu may be rebuilt from one of its own items' clicks.
                a->deleteLater();
            }
        // The language in use is ticked: the code's own file, else its
        // language's ("en_US" ticks "en"), else English, which the program
        // shows when no translation serves the code.
        const QList<LanguageFile> files = LanguageFiles(folder);
        QString ticked = QStringLiteral("en");
        for (const QString& wanted : {code.section('_', 0, 0), code})
            for (const LanguageFile& f : files)
                if (!wanted.isEmpty() && f.code == wanted)
                    ticked = wanted;
        for (const LanguageFile& f : files) {
            auto* item = new QAction(f.code, &form_);
            item->setObjectName("MenuLingua_" + f.code);
            item->setProperty("languageItem", true);
            item->setCheckable(true);
            item->setChecked(f.code == ticked);
            const QString itemCode = f.code;
            connect(item, &QAction::triggered, this, [this, itemCode] { MenuLinguaClick(itemCode); });
            menu->addAction(item);
        }
    }
    LogLine(QStringLiteral("Test Set Default Language"));
    // The file is read again only when the choice or the file changed.
    QString file;
    for (const LanguageFile& f : LanguageFiles(folder))
        if (f.code == code || (file.isEmpty() && f.code == code.section('_', 0, 0)))
            file = f.path;
    const qint64 stamp = file.isEmpty() ? -1 : QFileInfo(file).lastModified().toMSecsSinceEpoch();
    if (!languageApplied_ || file != appliedFile_ || stamp != appliedStamp_) {
        languageApplied_ = true;
        appliedFile_ = ApplyLanguage(folder, code);
        appliedStamp_ = stamp;
        Retranslate();
    }
    LogLine(QStringLiteral("Set Default Language OK"));
    LogLine(QString(23, QLatin1Char('=')));
    form_.ShowWindowTitle();
}

void SettingsController::UpdateLanguageBeforeSettings()
{
    // The start-up checks speak before the settings are loaded; the stored
    // choice is read here only, never written.
    const QFileInfo file(ProgramSettings::PathIn(form_.Program().appDir));
    if (file.isFile() && file.isReadable()) {
        const ProgramSettings settings = Stored();
        if (settings.Has(Setting::Language))
            languageCode_ = settings.Read(Setting::Language);
    }
    UpdateLanguage();
}

void SettingsController::MenuLinguaClick(const QString& code)
{
    // The drive chosen stays chosen while the caption is set again.
    QComboBox* combo = form_.DriveCombo();
    const int index = combo->currentIndex();
    form_.ShowWindowTitle();
    combo->setCurrentIndex(index);
    languageCode_ = code;
    config_.languageCode = code;
    Stored().Write(Setting::Language, code);
    // Applied at once: the user sees the choice take effect.
    UpdateLanguage();
}

void SettingsController::Retranslate()
{
    for (const MenuRow& row : MenuTable()) {
        if (row.kind == MenuRow::Separator || row.kind == MenuRow::Popup || !*row.caption)
            continue;
        form_.Item(row.id)->setText(Tr(ResString{row.name, row.caption}));
    }
    TranslateCaptions(&form_, {WindowCaptions});
    for (TImage* image : form_.findChildren<TImage*>())
        TranslateCaption(image, "caption", image->caption(), {WindowCaptions},
                         [image](const QString& t) { image->setCaption(t); });
    form_.Tabs().ShowSearchHints();
    ShowBannerLine(form_.Banner());
    for (CatalogListBlock* block : form_.findChildren<CatalogListBlock*>())
        block->ShowCategoryCaption();
    // The catalog lists' headers come from their models.
    for (QTreeView* view : form_.findChildren<QTreeView*>())
        if (QAbstractItemModel* m = view->model(); m && !qobject_cast<QTreeWidget*>(view) && m->columnCount() > 0)
            emit m->headerDataChanged(Qt::Horizontal, 0, m->columnCount() - 1);
    // Only the status filters: a category combo holds the catalogs' own words.
    for (QComboBox* c : form_.findChildren<QComboBox*>()) {
        if (!c->objectName().endsWith(QLatin1String("ComboSt")))
            continue;
        for (int i = 0; i < c->count(); ++i)
            TranslateCaption(c, ("item" + QByteArray::number(i)).constData(), c->itemText(i), {WindowCaptions},
                             [c, i](const QString& t) { c->setItemText(i, t); });
    }
    LoadHint();
}

// ---- font size --------------------------------------------------------------

const QStringList& SettingsController::FontControls()
{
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
    static const char* const kRatio = "velkoFontRatio";
    fontSize_ = size;
    const QList<QWidget*> widgets = form_.findChildren<QWidget*>();
    // Each widget's size against its parent's, taken once before anything
    // changes: a page title stays a third larger than the text below it.
    // The controls the commands name get the chosen size itself. Pop-up
    // menus are windows of their own and follow the window too.
    const QStringList& exact = FontControls();
    for (QWidget* w : widgets) {
        if (w->property(kRatio).isValid())
            continue;
        if (w->isWindow())
            w->setAttribute(Qt::WA_WindowPropagation);
        QWidget* parent = w->parentWidget();
        qreal ratio = 1.0;
        if (parent && !w->isWindow() && !exact.contains(w->objectName()) && parent->font().pointSizeF() > 0 &&
            w->font().pointSizeF() > 0)
            ratio = w->font().pointSizeF() / parent->font().pointSizeF();
        w->setProperty(kRatio, std::abs(ratio - 1.0) < 0.01 ? 1.0 : ratio);
    }
    QFont f = form_.font();
    f.setPointSize(WindowPointSize());
    form_.setFont(f);
    // Parents come before their children in the list. A font of a widget's
    // own does not follow its parent's, so it is sized here too.
    for (QWidget* w : widgets) {
        const qreal ratio = w->property(kRatio).toDouble();
        if ((ratio == 1.0 && !w->testAttribute(Qt::WA_SetFont)) || !w->parentWidget() || w->isWindow())
            continue;
        QFont wf = w->font();
        wf.setPointSizeF(w->parentWidget()->font().pointSizeF() * ratio);
        w->setFont(wf);
    }
    // Pages not shown keep the sizes their layouts worked out at the old
    // size; the pages' least size, which the scrolling follows, counts them.
    for (QLayout* layout : form_.findChildren<QLayout*>())
        layout->invalidate();
    form_.FitToScreen();
}

void SettingsController::ApplyFontCommand(int size, bool store)
{
    ProgramSettings settings = Stored();
    SetFontSize(size);
    if (store)
        settings.Write(Setting::TextSize, size);
}

void SettingsController::MenuFont25Click() { ApplyFontCommand(8, true); }
void SettingsController::MenuFont50Click() { ApplyFontCommand(6, true); }

void SettingsController::MenuFontIncreaseClick()
{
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

void SettingsController::LoadHint()
{
    form_.Item(MenuId::BurnISO)->setToolTip(Tr(rshintburniso));
    form_.Tool(ToolImage::RunDownloads)->setToolTip(Tr(rshintstartdl));
    form_.DownloadsPage().SetHints(Tr(rshintstartdl), Tr(rshintnumdl), Tr(rshintstopdl));
    form_.ReportPage().searchBurnImage()->setToolTip(Tr(rshintsearchburn));
    form_.PageImage(4)->setToolTip(Tr(rshintextra));
    form_.Tool(ToolImage::SearchUsb)->setToolTip(Tr(rshintsearchusb));
    if (const auto t = FormatResStrict(rshinttestqemu, "%s", {QStringLiteral("ISO")}))
        form_.Tool(ToolImage::TestIso)->setToolTip(*t);
    if (const auto t = FormatResStrict(rshinttestqemu, "%s", {QStringLiteral("USB")}))
        form_.Tool(ToolImage::TestUsb)->setToolTip(*t);
    form_.Tool(ToolImage::CreateUsb)
        ->setToolTip(FormatResStrict(rshintcreavelko, "%s", {QStringLiteral("USB")})
                         .value_or(QStringLiteral("Create VELKO USB")));
    if (const auto t = FormatResStrict(rshintcreavelko, "%s", {QStringLiteral("ISO")}))
        form_.Tool(ToolImage::CreateIso)->setToolTip(*t);
    form_.Tool(ToolImage::CloseAll)->setToolTip(Tr(rshintexit));
    const std::pair<int, const ResString&> pages[] = {{0, rshintantivirus}, {1, rshintutility}, {2, rshintlinux},
                                                      {5, rshintdownload},  {6, rshintreport},  {3, rshintwindows}};
    for (const auto& [page, hint] : pages)
        form_.PageImage(page)->setToolTip(Tr(hint));
    const auto choose = FormatResStrict(rschoosefolder, "%s", {QStringLiteral("ISO")});
    const auto current = FormatResStrict(rscurrentpath, "%s", {QStringLiteral("path")});
    form_.Tool(ToolImage::IsoFolder)
        ->setToolTip(choose && current ? *choose + "\n" + *current + "=" + config_.isoDirectory
                                       : FormatEnglish(rschoosefolder, {QStringLiteral("ISO")}));
    form_.Tool(ToolImage::Logo)->setToolTip(Tr(rshintlogo));
}

// ---- connectivity -----------------------------------------------------------

void SettingsController::CheckConnectivity(int limitMs, bool logIt, bool retry, std::function<void(bool)> done)
{
    waiting_ << std::move(done);
    if (!ping_->IsRunning())
        ping_->Start(limitMs, logIt, retry);
}
