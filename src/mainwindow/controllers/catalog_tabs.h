#pragma once
#include "core/catalog_readers.h"
#include "core/messages.h"
#include "mainwindow/controllers/entry_actions.h"
#include "mainwindow/models/catalog_filter.h"
#include "mainwindow/models/catalog_model.h"

#include <QObject>
#include <array>

struct ProgramContext;
class IsoLoadedBindings;

// Messages of the catalog tabs.
inline constexpr ResString rscat{"rscat", "Category"};
inline constexpr ResString rssearchingiso{"rssearchingiso", "search your %s ISO"};
inline constexpr ResString rsnurabsent{"rsnurabsent", "QEB %s absent"};
inline constexpr ResString rsinstalled{"rsinstalled", "Installed"};
inline constexpr ResString rsremoveusba{"rsremoveusba", "Do you want to delete %s from USB?"};
inline constexpr ResString rsremoveusb{"rsremoveusb", "Remove %s"};
inline constexpr ResString rsdlexist{"rsdlexist", "Already in download list!"};

// The six catalog tabs without their widgets: the lists' models and filters,
// the categories of each tab, the per-tab loaders, the row operations other
// parts of the window call, and the double click and tick of a row. The
// pages show the filters' rows and hand the user's gestures here.
class CatalogTabs : public QObject {
    Q_OBJECT
public:
    // catalogs: the window's catalog lists, replaced by the loaders;
    // selected: the window's selection (clones), read for the check marks
    // and the "Selected" status.
    CatalogTabs(ProgramContext& program, CatalogLists& catalogs, const SoftwareList& selected,
                QObject* parent = nullptr);

    CatalogListModel* Model(CatalogList list) const { return models_[size_t(list)]; }
    CatalogFilterProxy* Filter(CatalogList list) const { return filters_[size_t(list)]; }
    // CategoriesAV .. CategoriesSOF: the tab's distinct categories, sorted.
    const QStringList& Categories(CatalogList list) const { return categories_[size_t(list)]; }

    // The controllers a row's gestures reach; recording stand-ins until the
    // window installs the real ones.
    EntryControllers Controllers;
    RecordingControllers& StandIn() { return standIn_; }

    // The loaders, each rebuilding its tab from its catalog file in CFG.
    void LoadAntivirusTab();
    void LoadUtilityTab();
    void LoadLinuxTab();
    void LoadWindowsTab();
    void LoadExtraTab();
    void LoadSoftwareTab();
    // The six in their order with one reading of the ISO bindings (start-up
    // and refresh; the base-entry catalog is read before). False when a
    // catalog could not be read (its reader has told the user).
    bool LoadAllTabs();
    // The search fields' hints in the current language (a change of language).
    void ShowSearchHints();

    // AddListItem: one more row; kind 4 goes to the Extra list when the
    // entry's catalog file is the Extra catalog, else to useful software.
    void AddListItem(int rowKind, const SoftwarePtr& entry);
    // The row of kind's list whose entry is this one (by ID; the very record
    // first); kind 4 looks in the Extra list first. An empty row when none.
    CatalogRow FindListItem(int rowKind, const Software& entry) const;
    // The row's file columns again after a file was bound to entry.
    void RefreshListItem(int rowKind, const CatalogRow& row, const Software& entry);
    // Clears every check mark of the list; the selection is not changed.
    void UncheckAll(CatalogList list);
    // Marks exactly the selected entries on every list.
    void RemarkSelection();
    // The installed images follow the entries' Installed flags again.
    void InstalledChanged();

    // The search over the antivirus, utilities, Linux, Windows and Extra
    // lists (searchAllChange).
    void SearchAllChange(const QString& text);
    // Runs every tab's own filter again (ends a search over all tabs).
    void RunAllFilters();

    // A double click on a row of a list (the row of the list's model).
    void DoubleClick(CatalogList list, int row);
    // "Remove %s" / "Do you want to delete %s from USB?"; Yes starts the
    // uninstall of the entry (the double click on an installed row and the
    // popup item alike).
    void AskUninstall(const SoftwarePtr& entry);
    // The Windows row last selected (SelectedWinItem); none after the
    // Windows selector.
    SoftwarePtr SelectedWinItem;
    void WindowsRowSelected(int row);

    // The list a row kind names for this entry (kind 4 by catalog file).
    static CatalogList ListOfKind(int rowKind, const Software& entry);
    static CatalogList ListOfCatalogFile(const QString& catalogFile);

signals:
    // The loader set the search box's hint.
    void searchHintChanged(CatalogList list, const QString& hint);
    // The loader filled the category combo: "Category" and these.
    void categoriesLoaded(CatalogList list, const QStringList& categories);

private:
    struct TabSource;
    static const TabSource& Source(CatalogList list);
    void LoadOne(CatalogList list);
    void LoadTab(const TabSource& source, IsoLoadedBindings& bindings, CatalogReadStatus* status);
    void ShowSearchHint(const TabSource& source);
    void LoadSoftware(IsoLoadedBindings& bindings, CatalogReadStatus* status);
    void FillCategories(CatalogList list, const SoftwareList& entries, IsoLoadedBindings& bindings);
    IsoLoadedBindings ReadBindings();
    void SaveBindings(IsoLoadedBindings& bindings);
    void OnCheckToggled(CatalogList list, int row);
    QSet<QString> SelectedIds() const;

    ProgramContext& program_;
    CatalogLists& catalogs_;
    const SoftwareList& selected_;
    std::array<CatalogListModel*, CatalogListCount> models_{};
    std::array<CatalogFilterProxy*, CatalogListCount> filters_{};
    std::array<QStringList, CatalogListCount> categories_;
    RecordingControllers standIn_;
};
