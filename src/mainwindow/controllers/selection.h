#pragma once
#include "core/catalog_readers.h"
#include "core/program_context.h"
#include "core/records.h"
#include "mainwindow/controllers/entry_actions.h"
#include "mainwindow/controllers/selection_totals.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

// What the selection asks of the window; every hook may be left empty.
struct SelectionHooks {
    std::function<bool()> efiMenu;            // MenuUSBEFI ticked
    std::function<bool()> persistenceOn;      // MenuUSBPersistenceOn ticked
    std::function<bool()> tivanelInUse;       // MenuUSBDisabTivanel enabled and not ticked
    std::function<bool()> restorePersistence; // [USB] Persistence of VELKO.ini (default true)
    std::function<UsbInfoPtr()> chosenDrive;  // null while the combo says "USB"
    std::function<QString()> isoDirectory;    // start folder of the file dialog
    // Shows the persistence dialog for the entry (modal); its answer is then
    // read from CFG/persistence.txt.
    std::function<void(const Software&)> askPersistence;
    // The download action of an entry without file (the download queue's
    // DownloadColumnClick, asking first); empty: nothing is queued.
    std::function<void(const SoftwarePtr&, bool askConfirm)> downloadColumnClick;
};

// The selection of entries and the binding of their files: ticks and
// unticks, the Windows gate, restoring a list, the file dialog, unbinding
// and drops. It keeps SelectedSoftware and its totals, mirrors them into
// CFG/charger.xml, and records bindings in CFG/iso_loaded.xml. The entries it
// is handed are the catalogs' own records (rows); the selection holds clones.
// A row's tick is whether the selection holds its ID: after every change
// the window marks the rows of the selected IDs again.
class SelectionController : public QObject, public SelectionControl, public BindingControl {
    Q_OBJECT
public:
    SelectionController(const ProgramContext& program, CatalogLists& catalogs, SelectionHooks hooks,
                        QObject* parent = nullptr);

    // A row's tick changed to checked (the user, a popup, a refresh).
    void ItemChecked(const SoftwarePtr& entry, bool checked);
    // The gate of the Windows rows in front of ItemChecked; messages: whether
    // a refusal is told.
    void WinVerifyCheck(const SoftwarePtr& entry, bool checked, bool messages);
    // Ticks whatever a row's click asks, Windows rows through the gate.
    void Toggle(const SoftwarePtr& entry, bool checked);
    // The catalog rows' gestures: the row already shows the user's mark.
    void ItemChecked(const CatalogRow& row) override { ItemChecked(row.entry, row.checked()); }
    void WinVerifyCheck(const CatalogRow& row, bool messages) override
    {
        WinVerifyCheck(row.entry, row.checked(), messages);
    }
    void setISOfolder(const CatalogRow& row) override { setISOfolder(row.entry); }
    // Replaces the selection by the entries of a list file.
    void LoadSelectionList(const QString& path);
    // Empties the selection (Deselect all, Reset settings); CFG/charger.xml
    // is left to the caller.
    void ClearSelection();
    // The EFI menus were switched: both totals follow (never below 0).
    void EfiMenuSwitched(bool efiOn);
    // The chosen drive changed: only the size box's colour follows.
    void DriveChanged();
    // The chosen drive's record was read (installedIds: the entries it
    // holds; recordFound: it holds a build), or no drive is chosen (both
    // empty): BytesToCopy is what the selection still needs there.
    void DriveLoaded(const QStringList& installedIds, bool recordFound);

    // Binding. setISOfolder: the file dialog of the entry. removeISOfolder:
    // unticks the entry when ticked, then unbinds it. DropUrls: files dropped
    // on the window, each bound to the first entry whose expected name fits.
    void setISOfolder(const SoftwarePtr& entry);
    void removeISOfolder(const SoftwarePtr& entry);
    void DropUrls(const QList<QUrl>& urls);
    // After the rename dialog wrote iso_loaded.xml: the entry reads its name,
    // help text and binding back, and its clones and row follow.
    void setISOname(const SoftwarePtr& entry);
    void FormDropFiles(const QStringList& paths);

    // Saves the selection as a list file (ID, persistence).
    bool SaveSelectionList(const QString& path);

    const SelectionTotals& Totals() const { return totals_; }
    SoftwareList SelectedSoftware() const { return totals_.List(); }
    bool IsSelected(const QString& id) const { return totals_.Contains(id); }
    SpazioDisplay Spazio() const;
    QString ChargerPath() const { return program_.CfgPath(QStringLiteral("charger.xml")); }
    QString IsoLoadedPath() const { return program_.CfgPath(QStringLiteral("iso_loaded.xml")); }

signals:
    // The selection or its totals changed: ticks, badges, SpazioISO, panel 4.
    void selectionChanged();
    // Every change of the selection ends the repeat copy.
    void repeatCopyInvalidated();
    // The entry's binding changed: its row shows the new file.
    void entryChanged(const SoftwarePtr& entry);
    void reportLine(const QString& text);

private:
    void TickBound(const SoftwarePtr& entry);
    void TickUnbound(const SoftwarePtr& entry);
    void Untick(const SoftwarePtr& entry);
    void AskPersistence(Software& entry);
    // Binds path to the entry (record, iso_loaded.xml, clone and totals);
    // false (and a message) when iso_loaded.xml could not be written.
    bool Bind(const SoftwarePtr& entry, const QString& path);
    bool IsWindows(const Software& entry) const;
    // Why the Windows gate refuses the entry ("Windows Installer/PE", ...);
    // empty when it lets it through.
    QString WindowsRefusal(const Software& entry) const;
    bool Efi() const { return hooks_.efiMenu && hooks_.efiMenu(); }
    UsbInfoPtr Drive() const { return hooks_.chosenDrive ? hooks_.chosenDrive() : nullptr; }
    void ListFailed(const QString& text);

    const ProgramContext& program_; // the window's: its keys are read at start-up
    CatalogLists& catalogs_;
    SelectionHooks hooks_;
    SelectionTotals totals_;
};
