#pragma once
#include "mainwindow/controllers/menu_table.h"

#include <QDate>
#include <QString>
#include <functional>

class CatalogTabs;
class DownloadController;
class SettingsController;
class UiPrompts;
struct CatalogLists;
struct ProgramContext;

// The window as its start-up sees it. FormMainStartupWindow
// (formmain_startup.cpp) is the main window's.
class StartupWindow {
public:
    virtual ~StartupWindow() = default;
    virtual ProgramContext& Program() = 0;
    virtual QString ProgramVersion() const = 0;
    virtual SettingsController& Settings() = 0;
    virtual const CatalogLists& Catalogs() const = 0;
    virtual void SetCatalogs(const CatalogLists& catalogs) = 0;
    virtual CatalogTabs& Tabs() = 0;
    virtual DownloadController& Downloads() = 0;
    // The agreement of a first start; false: not accepted.
    virtual bool AcceptLicense() = 0;
    // Reads or creates VELKO.ini and applies it to the marks.
    virtual void LoadConfig() = 0;
    // No disc burner found yet.
    virtual void ForgetBurner() = 0;
    virtual void ShowWindowsTabUnavailable() = 0;
    // The Extra menu's files: the user's own entries and folders.
    virtual void LoadExtraFiles() = 0;
    // Replaces the selection by a list file's entries.
    virtual void LoadSelectionList(const QString& path) = 0;
    // The first catalog page chosen.
    virtual void ShowFirstPage() = 0;
    virtual void SetItemChecked(MenuId item, bool on) = 0;
};

// The whole start-up of the window, before it is first shown, on the
// window's program context: program folder check, day-log header, folders,
// required files, the agreement on the first start, keys, settings,
// endpoints, catalogs, old logs (measured against today). False: the program
// stops here (exit code 0) after telling the user why.
bool FormCreate(StartupWindow& window, const QDate& today);

// Reads the base-entry catalog, then runs the six tab loaders, each with its
// day-log line. False when a catalog cannot be read (the reader has said so).
bool LoadAllCatalogs(StartupWindow& window);

// The program files without which the program cannot run, and the message
// each missing one gives.
struct RequiredFile {
    QStringList paths; // relative to the program folder; all must exist
    QString message;
};
QList<RequiredFile> RequiredFiles();
