#pragma once
#include "bootmenu/extra_ini.h"
#include "core/program_settings.h"
#include "core/messages.h"
#include "mainwindow/controllers/config_loader.h"
#include "mainwindow/controllers/menu_table.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class BuildController;
class CatalogTabs;
class ConnectivityCheck;
struct ProgramContext;
class SelectionController;
class UiPrompts;

inline constexpr ResString rscurrentpath{"rscurrentpath", "Current %s"};
inline constexpr ResString rsntfsnotavailable{"rsntfsnotavailable", "Not available on Linux System"};
inline constexpr ResString rschoosevhd{"rschoosevhd", "Choose Virtual Hard Disk Image"};
inline constexpr ResString rsimagefiles{"rsimagefiles", "Image files"};
inline constexpr ResString rstempnotbuildfolder{
    "rstempnotbuildfolder",
    "This folder cannot be the temporary folder: the build empties it before every build, and it is %s."};

// The switches that flip their mark and write their key at once.
struct SettingSwitch {
    MenuId item;
    BoolSetting key;
    bool searchDrivesAfter; // the drive list depends on it
};
const QList<SettingSwitch>& SettingSwitches();

// What a folder chooser did: the folder chosen (empty: cancelled or the
// same as before), and whether it was stored in VELKO.ini.
struct FolderChoice {
    QString folder;
    bool stored = false;
    bool changed() const { return !folder.isEmpty(); }
};
// "Select ISO folder": a chosen folder that differs from current becomes the
// ISO folder of this run; it is stored as [Settings] ISO_directory when
// CheckPath accepts it. The catalog lists' popups use the same routine.
FolderChoice ChooseIsoFolder(const QString& appDir, const QString& current, UiPrompts& prompts);
// "Change temporary folder": stored as [USB] TempFolder only when CheckPath
// accepts it and the build may empty it (never home, the program folder or
// a folder of other files); otherwise the user is told why.
FolderChoice ChooseTempFolder(const QString& appDir, const QString& current, UiPrompts& prompts);

// The font-size commands' sizes: 8, 6, +2 (12 with none stored, at most
// 24), -2 (10 with none stored, at least 2). stored: [Settings] textsize.
int IncreasedFontSize(std::optional<int> stored);
int DecreasedFontSize(std::optional<int> stored);

// The window side of the settings. FormMainSettingsWindow
// (formmain_settings.cpp) is the main window's; what is drawn (captions,
// fonts, tool-tips, the language menu, the value dialogs) is done there.
class SettingsView {
public:
    virtual ~SettingsView() = default;
    virtual ProgramContext& Program() = 0;
    // Connects an item's handler and gives it its design-time state.
    virtual void Wire(MenuId item, const std::function<void()>& handler) = 0;
    virtual bool ItemChecked(MenuId item) const = 0;
    virtual void SetItemChecked(MenuId item, bool on) = 0;
    virtual void SetItemEnabled(MenuId item, bool on) = 0;
    virtual QString StatusPanelText(int panel) const = 0;
    virtual void SetStatusPanelText(const QString& text, int panel) = 0;
    // Search USB, as its tool image does.
    virtual void SearchDrives() = 0;
    virtual CatalogTabs& Tabs() = 0;
    virtual SelectionController& Selection() = 0;
    virtual BuildController& Build() = 0;
    // The value dialog of a key ("ISO", "USB", "memoryRAM", "proxy"), modal.
    virtual void EditValue(const QString& key) = 0;
    // The Language menu: one checkable item per code, ticked the one in
    // use; choosing one calls chosen with its code.
    virtual void ShowLanguages(const QStringList& codes, const QString& ticked,
                               const std::function<void(const QString&)>& chosen) = 0;
    // The window's title with the program's version; the drive chosen
    // stays chosen.
    virtual void ShowTitle() = 0;
    // Every fixed caption, menu item and list header in the current language.
    virtual void RetranslateCaptions() = 0;
    // The whole window at that point size (see SetFontSize).
    virtual void ApplyFontSize(int pointSize) = 0;
    // The tool-tips of the tools, page selectors and items, in the current
    // language.
    virtual void ShowHints() = 0;
};

// The settings of the window's menus: the switches, the value dialogs, the
// folder and file choosers, the language menu, the font sizes, the
// tool-tips and the connectivity check.
class SettingsController : public QObject {
    Q_OBJECT
public:
    SettingsController(std::unique_ptr<SettingsView> window, QObject* parent);
    ~SettingsController() override;

    // Connects the settings items of the menus.
    void Wire();
    // After LoadConfig: keeps its settings for this run, then the stored
    // font size, the language, a plain proxy password moved out of VELKO.ini.
    void ConfigLoaded(const ConfigState& state);
    // The settings of this run: as LoadConfig read them, with what the
    // menus changed since.
    const ConfigState& Config() const { return config_; }
    void SetDirectExtraction(bool on) { config_.directExtraction = on; }
    void SetVirtualHdPath(const QString& path) { config_.virtualHDPath = path; }
    void SetTempFolder(const QString& folder) { config_.tempFolder = folder; }

    void FlipSwitch(const SettingSwitch& s);
    void MenuISOTimeoutClick();
    void MenuUSBTimeoutClick();
    void MenuQEMUSetRAMClick();
    void MenuDownProxyParamClick();
    void MenuDownProxyEnClick();
    void MenuUSBNTFSClick();
    void MenuUSBDisabTivanelClick();
    void MenuUSBChangeTempClick();
    void MenuDownFolderClick();
    void MenuDownWaitClick(int tenths);
    void MenuQEMUSetVHDClick();
    void MenuQEMUEnVHDClick();
    void MenuQEMUUseVHDClick();

    // Language: the menu from languages/*.po, the translation applied, every
    // caption, menu and tool-tip put in the new language.
    void UpdateLanguage();
    // UpdateLanguage before the settings are loaded: the stored language when
    // the settings file can be read already, else the command line's or the
    // desktop's.
    void UpdateLanguageBeforeSettings();
    void MenuLinguaClick(const QString& code);
    QString LanguageCode() const { return languageCode_; }
    // The command line the language falls back on (--lang / -l).
    void SetArguments(const QStringList& arguments) { arguments_ = arguments; }
    void Retranslate();

    // Font size of the whole window (0: its start size, StartPointSize):
    // every widget follows, those drawn larger or smaller than the text
    // around them keep their proportion, and the window does not grow.
    void SetFontSize(int size);
    static constexpr int StartPointSize = 10;
    // The window's point size now: the chosen one, else the start size.
    int WindowPointSize() const { return fontSize_ > 0 ? fontSize_ : StartPointSize; }
    void MenuFont25Click();
    void MenuFont50Click();
    void MenuFontIncreaseClick();
    void MenuFontDecreaseClick();
    void MenuFontResetClick();
    // The object names SetFontSize reaches, in its order.
    static const QStringList& FontControls();

    void LoadHint();

    // The connectivity check (pingTimeout): panel 1 says it runs; done gets
    // the result. A request while a check runs waits for that check.
    void CheckConnectivity(int limitMs, bool logIt, bool retry, std::function<void(bool)> done = {});
    ConnectivityCheck& Connectivity() const { return *ping_; }

signals:
    void connectivityChecked(bool online);

private:
    // The settings as the file holds them now.
    ProgramSettings Stored() const;
    void ApplyFontCommand(int size, bool store);

    std::unique_ptr<SettingsView> window_;
    ConfigState config_;
    ConnectivityCheck* ping_ = nullptr;
    QString pingShown_; // what the check put in panel 1, in the language of then
    QList<std::function<void(bool)>> waiting_;
    QString languageCode_;
    QStringList arguments_;
    int fontSize_ = 0;
    bool languageApplied_ = false;
    QString appliedFile_;
    qint64 appliedStamp_ = -1;
};
