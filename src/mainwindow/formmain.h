#pragma once
#include "core/catalog_readers.h"
#include "core/program_context.h"
#include "core/utils.h"
#include "mainwindow/controllers/config_loader.h"
#include "mainwindow/controllers/entry_actions.h"
#include "mainwindow/controllers/menu_table.h"
#include "mainwindow/models/catalog_model.h"
#include "mainwindow/pages/main_pages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QTextBrowser>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class BuildController;
class BurnerController;
struct BurnerPanel;
class CatalogListBlock;
class CatalogTabs;
class DownloadController;
class DriveController;
class FormMainBuildWindow;
class FormatController;
class HashController;
struct FormatResult;
class THashBar;
class QemuTestController;
class UninstallController;
class SelectionController;
class SettingsController;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStackedWidget;
class QTimer;
class TDownloadsPage;
class TImage;
class TReportPage;
class TShape;
class TFileMenu;
class TListPopups;
class TUserEntries;
class UiPrompts;
class UpdateController;
struct BuildRequest;

// The banner viewer: shows the page it is given and fetches nothing itself,
// so a banner can neither pull a local file nor reach another host. Its
// height follows its text (a larger font, a longer line), from the height
// it was made with up to a few lines more.
class TBannerView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TBannerView(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    static constexpr int StartHeight = 58;

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void FitToText();
};

// The main window and hub of the program. It builds its frame and menus and
// wires them to the controllers; the logic lives in controllers/.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // program: the context built at start-up; the window keeps its own copy
    // and hands copies to the jobs it starts. Its prompts are the window's
    // only way to ask or tell the user.
    explicit TFormMain(const ProgramContext& program, QWidget* parent = nullptr);
    ~TFormMain() override;

    const ProgramContext& Program() const { return program_; }
    ProgramContext& Program() { return program_; }
    UiPrompts& Prompts() const { return program_.Prompts(); }

    // The actions on a built drive: uninstall, menu rebuild, repairs.
    UninstallController& Uninstall() const { return *uninstall_; }

    QString StatusPanelText(int panel) const;
    QString ReportText() const;

    // The catalog lists the window shows (filled at start-up). The tabs, the
    // selection and the downloads work on these very lists; SetCatalogs
    // replaces their contents in place.
    const CatalogLists& Catalogs() const { return catalogs_; }
    void SetCatalogs(const CatalogLists& catalogs) { catalogs_ = catalogs; }
    // The selection as the window last showed it: clones of the ticked
    // entries, in the order of ticking.
    const SoftwareList& SelectedSoftware() const { return selected_; }

    // The six catalog tabs: models, filters, loaders, row operations.
    CatalogTabs& Tabs() const { return *tabs_; }
    CatalogListBlock* Block(CatalogList list) const { return blocks_[size_t(list)]; }
    // Row operations of the catalog lists (row kinds 0..4).
    void AddListItem(int rowKind, const SoftwarePtr& entry);
    CatalogRow FindListItem(int rowKind, const Software& entry) const;
    void RefreshListItem(int rowKind, const CatalogRow& row, const Software& entry);
    void UncheckAll(CatalogList list);
    // Copies a new binding or name of the entry into its clones in the selection.
    void SyncSelectedEntry(const Software& entry) { ::SyncSelectedEntry(selected_, entry); }
    // The status combos' "Installed" item (row kinds 0..4; the useful
    // software's never gets it; the Extra tab's keeps it).
    void AddInstalledStatus(int rowKind);
    void RemoveInstalledStatus();

    // The selection controller: ticks, totals, list files, bindings.
    SelectionController& Selection() const { return *selection_; }
    // The settings menus, languages, font sizes, tool-tips, connectivity check.
    SettingsController& Settings() const { return *settings_; }
    // Replaces the selection by a list file's entries (charger.xml at
    // start-up and refresh).
    void LoadSelectionList(const QString& path);
    // Shows the selection: the rows' ticks, the badges and counts, the size
    // box SpazioISO and status panel 4.
    void ShowSelection();
    // The chosen drive: the record of the drive combo's item; null while it
    // says "USB".
    UsbInfoPtr ChosenDrive() const;
    // Opening of PopupList / PopupSOFENG on a row of a list's model: keeps
    // the row (PopupItem, PopupItemSE) and adjusts the items. False, and no
    // menu, when there is no row there.
    bool OpenPopupList(CatalogList list, int modelRow);
    const CatalogRow& PopupItem() const { return popupItem_; }
    const CatalogRow& PopupItemSE() const { return popupItemSE_; }
    // The row of the list's popup is gone (its entry was deleted).
    void ForgetPopupItem(CatalogList list);

    // The caption without a job's percentage: "VELKO Tallimor 3.4.2".
    const QString& WindowTitle() const { return windowTitle_; }
    // "3.4.2": the file version without its build word.
    const QString& ProgramVersion() const { return programVersion_; }
    // Another version text (tests); the caption follows.
    void SetProgramVersion(const QString& version);
    // The caption back to the program's name and version.
    void ShowWindowTitle();
    // The running build, which the update check compares with the published one.
    int BuildNumber() const { return RunningBuild; }
    // The disc burner the last burner search found, as far as the settings'
    // menu marks go: a catalog load forgets it. Empty: none.
    const QString& BurnerDevice() const { return burnerDevice_; }
    void ForgetBurnerDevice() { burnerDevice_.clear(); }
    // The job that runs, named for the close question; empty when none.
    const QString& RunningJob() const { return runningJob_; }
    // A job starts (stop asks it to end; the window then waits for its final
    // event), or, with an empty name, none runs any more.
    void SetRunningJob(const QString& name, std::function<void()> stop = {});

    // The menus' items and menus (formmain_menus.cpp).
    QAction* Item(MenuId id) const;
    QMenu* Menu(MenuId id) const;
    // An item by its object name, as tests and stored texts know it, also
    // one made at run time; null for a name no item has.
    QAction* Item(const QString& name) const;
    // An item's design-time state; it can be chosen once it has a handler.
    void SetItemEnabled(MenuId id, bool on);
    // Connects an item's handler and gives it its design-time state; a row
    // that is not an item is an error at start.
    void Wire(MenuId id, const std::function<void()>& handler);
    // The header's tool images.
    TImage* Tool(ToolImage tool) const { return tools_[size_t(tool)]; }
    // The page selectors' images (page index 0..6).
    TImage* PageImage(int page) const { return pageImages_[page]; }
    QComboBox* DriveCombo() const { return usbCombo_; }
    TBannerView* Banner() const { return htmlPro_; }
    TDownloadsPage& DownloadsPage() const { return *downloadsPage_; }

    // LoadConfig: reads or creates VELKO.ini and applies it to the marks.
    void LoadConfig();
    void ApplyConfig(const ConfigState& state);

    // Page selectors (page index 0..6) and the per-tab badge.
    void ImageClick(int page);
    void ImageAVClick() { ImageClick(0); }
    void ImageREPClick() { ImageClick(6); }
    void ImageDLClick();
    void ChangeNSelect(QLabel* countLabel, TShape* badgeShape, QLabel* badgeLabel, int count);
    // The Windows tab as start-up leaves it: unavailable.
    void ShowWindowsTabUnavailable();

    void FormActivate();
    void FixMainFormLayout();
    // Keeps a shown window within the screen's available area (after a
    // font change, and once its frame is known).
    void FitToScreen();
    // The window's least size is what it needs at the start size, as far as
    // the screen has the room.
    void KeepStartRoom();
    void ResetStatusDisplay();
    // A job's start: the status label gives way to the report, the gauges
    // start at naught.
    void HideStatusLabel();
    void ResetJobGauges();
    // The controls a job of the mode ("USB" or "ISO") turns off, and back on.
    void DisableJobControls(const QString& jobMode);
    void EnableJobControls(const QString& jobMode);
    // The drive page back to "no drive" (combo, drive fields, gauge).
    void ResetDriveDisplay();
    // Reloads the catalogs and puts the status display back to rest.
    void refreshListClick();
    void LogoImageClick();
    void btnClearReportClick();
    // Exit: asks, deletes the work files, quits. Returns whether it quit.
    bool closeAllClick();
    // Hands a page loaded by the banner fetch to the viewer.
    void OnBannerLoaded(const QStringList& lines);

    // ---- the builds (formmain_build.cpp) ----
    BuildController& Build() const { return *build_; }
    // What the selection and the chosen drive hand to a build command now.
    BuildRequest MakeBuildRequest() const;
    void creaUSBClick();
    void creaISOClick();

    // ---- the download queue (formmain_downloads.cpp) ----
    DownloadController& Downloads() const { return *downloads_; }
    // The "?" menu's update items: exchange, signed packages, update check.
    UpdateController& Updates() const { return *updates_; }
    // Opening of PopupDownloadList on a row of ListDownload: keeps the row
    // (PopupItemDown) and adjusts the items. False, and no menu, off the rows.
    bool OpenPopupDownloadList(int row);

    // ---- the drive and the report tab (formmain_drive.cpp) ----
    DriveController& Drive() const { return *drive_; }
    TReportPage& ReportPage() const { return *reportPage_; }
    // Search USB: the report tab, the status reset, the drive items off,
    // then the search on a worker; the window shows the result when it ends.
    void searchUSBClick();
    // Shows the chosen partition (or clears the display for "USB").
    void USBComboChange();
    void ImageSearchAllClick();
    void readSetClick();
    void creaLogClick();
    void clearLogClick();
    void copieUSBChange();

    // ---- digests and formatting (formmain_media.cpp) ----
    HashController& Hashes() const { return *hashes_; }
    // The ISO folder of the settings, the program's ISO folder when none.
    QString IsoDirectory() const;
    void MenuFileCheckHashClick();
    void MenuFileCompHashTextClick();
    void MenuFileCompHashFileClick();
    // The digest job's final handler: the comparison dialog, modal.
    void ShowHashResult(const QString& file, const QString& md5, const QString& sha1);
    FormatController& Formats() const { return *formats_; }
    void MenuUSBFormatClick();
    void MenuUSBFormatPersClick();
    // The format job's final handler: the verdict, then the drives are
    // searched again.
    void OnFormatEnded(const QString& labelText, const FormatResult& result);
    // ---- the disc burner (formmain_burner.cpp) ----
    BurnerController& Burner() const { return *burner_; }
    void searchBurnerClick();
    void MediaInfoClick();
    void eraseDiskClick();
    void BurnISOClick();
    // Tool output as it comes, appended to the report as it stands.
    void AddReportText(const QString& text);
    // A job's end (a digest check, a burn, a format, a download): the report
    // shows its newest line, the report page scrolled to it when it shows.
    void ShowNewestReportLine();
    // ---- the QEmu menu and its dialogs (formmain_qemu.cpp) ----
    QemuTestController& QemuTests() const { return *qemu_; }
    void MenuTestUSBClick();
    void MenuTestISOClick();
    void MenuQEMUSetVGAClick();
    void MenuQEMUBuildVHDClick();
    void MenuBLListClick();
    // ---- the Extra menu and the user's own entries (formmain_extra.cpp) ----
    TUserEntries& UserEntries() const { return *userEntries_; }
    // ---- the lists' popups: home page, folder, Rename, Delete (formmain_popups.cpp) ----
    TListPopups& Popups() const { return *popups_; }
    // ---- the File menu's housekeeping (formmain_file.cpp) ----
    TFileMenu& FileMenu() const { return *fileMenu_; }

public slots:
    // Worker events (a job's BindEvents connects them by these names).
    void SetStatusText(const QString& text);
    void SetStatusPanelText(const QString& text, int panel);
    void AddReportLine(const QString& text);
    void SetItemProgress(int value);
    void SetItemMax(int value);
    void SetTotalProgress(int value);
    void SetTotalMax(int value);
    void OnUsbBytesWritten(qint64 bytes);
    void OnJobStarted();
    void OnJobStopped(bool success);
    // A worker needs the sudo password, which it asks through the prompts
    // itself: nothing for the window to do but let it ask.
    void AskSudoPassword();
    void EnableUSBMenu();
    // Direct hooks, callable from any thread (marshalled to this thread).
    void SetMainStatusText(const QString& text);
    void SetMainStatusPanelText(int panel, const QString& text);
    void AddMainReportLine(const QString& text);
    void SetUSBMenuEnabled(bool on);

signals:
    void activated();
    // The activation found the machine online: the catalog-update exchange
    // is due; done must run once it ended. An activation asks for none while
    // one still runs.
    void updateExchangeDue(std::function<void()> done);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Files dropped on the window are bound to the entries they fit.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildFrame();
    void WireWindow();
    void WireCatalogTabs();
    void WireSelection();
    // The item of a name the program's own tables give; an unknown one is an
    // error at start.
    static MenuId KnownItem(const QString& name);
    void Timer1Timer();
    bool ConfirmQuit(bool exitCommand);
    void WireUninstall();
    void WireDrive();
    void WireBuild();
    void WireMediaTools();
    void WireFormats();
    void WireBurner();
    void ShowBurnerPanel(const BurnerPanel& panel);
    void WireQemu();
    void SetQemuTestItemsEnabled(bool on);
    void WireDownloads();
    void OnSearchFinished(const QStringList& devices, bool refused);
    void SetDriveItemsEnabled(bool found);
    void LoadInstalledHere(const USB_info& drive);
    void ClearInstalledMarks();
    void ShowReportLines(const QStringList& lines);
    // The window's scroll area brought to the report's newest line.
    void ScrollToNewestReportLine();

    ProgramContext program_;
    Spinner spinner_;
    std::array<QAction*, MenuIdCount> actions_{};
    std::array<QMenu*, MenuIdCount> menus_{};
    std::array<bool, MenuIdCount> wired_{};
    QStackedWidget* pageControl_ = nullptr;
    QList<TShape*> pageShapes_;
    QList<TImage*> pageImages_;
    QList<TImage*> toolImages_;
    ToolImages tools_{};
    std::array<TShape*, CatalogListCount> badgeShapes_{};
    std::array<QLabel*, CatalogListCount> badgeLabels_{};
    QList<QLabel*> panels_; // StatusBar1 panels 0..4
    QPlainTextEdit* reportEdit_ = nullptr;
    TReportPage* reportPage_ = nullptr;
    DriveController* drive_ = nullptr;
    // The build controller reaches the window through its adapter; both live
    // as long as the window, so a job always has them.
    std::unique_ptr<FormMainBuildWindow> buildWindow_;
    std::unique_ptr<BuildController> build_;
    HashController* hashes_ = nullptr;
    FormatController* formats_ = nullptr;
    THashBar* hashBar_ = nullptr;
    BurnerController* burner_ = nullptr;
    bool burnerOwnsJob_ = false; // runningJob_ names the burner's job
    QemuTestController* qemu_ = nullptr;
    DownloadController* downloads_ = nullptr;
    UpdateController* updates_ = nullptr;
    TDownloadsPage* downloadsPage_ = nullptr;
    UninstallController* uninstall_ = nullptr;
    TBannerView* htmlPro_ = nullptr;
    QLabel* status_ = nullptr;
    QString statusHint_;
    QProgressBar* itemGauge_ = nullptr;
    QProgressBar* totalGauge_ = nullptr;
    QProgressBar* driveGauge_ = nullptr;
    QLabel* spazioIso_ = nullptr;
    QComboBox* usbCombo_ = nullptr;
    QLineEdit* searchAll_ = nullptr;
    CatalogTabs* tabs_ = nullptr;
    SelectionController* selection_ = nullptr;
    SettingsController* settings_ = nullptr;
    TUserEntries* userEntries_ = nullptr;
    TListPopups* popups_ = nullptr;
    TFileMenu* fileMenu_ = nullptr;
    std::array<CatalogListBlock*, CatalogListCount> blocks_{};
    QTimer* timer1_ = nullptr;
    QElapsedTimer jobClock_;
    bool quitting_ = false;
    bool closeAfterJob_ = false;
    bool closeAfterQemu_ = false;
    bool startRoomTaken_ = false;
    bool exchangeRunning_ = false;
    CatalogLists catalogs_;
    SoftwareList selected_;
    CatalogRow popupItem_;
    CatalogRow popupItemSE_;
    int popupItemDown_ = -1;
    QString windowTitle_;
    QString programVersion_;
    static constexpr int RunningBuild = 17;
    QString burnerDevice_;
    // A format's verdict, for the status bar once the search it starts is over.
    QString formatOutcome_;
    QString runningJob_;
    std::function<void()> stopRunningJob_;
};
