#pragma once
#include "core/records.h"

#include <QList>
#include <QString>

class CatalogListModel;

// One row of a catalog list as the tab actions hand it on: its list, its row
// there and its entry (the catalog's own record, never a clone). A row is a
// moment's view: a reload of the list makes it stale.
struct CatalogRow {
    CatalogListModel* list = nullptr;
    int row = -1;
    SoftwarePtr entry;

    explicit operator bool() const { return list && entry && row >= 0; }
    // The row's check mark. Setting it from code raises no check event.
    bool checked() const;
    void setChecked(bool on) const;
};

// What the catalog tabs ask of the rest of the window. Each interface belongs
// to the controller that carries it out; until that controller exists the
// window holds a stand-in that only records the call.

// The selection: a row's check mark changed by the user (the row already
// shows the new mark); the Windows rows go through their gate first.
class SelectionControl {
public:
    virtual ~SelectionControl() = default;
    virtual void ItemChecked(const CatalogRow& row) = 0;
    // messages: whether a refusal may tell the user (false while a saved
    // selection is restored).
    virtual void WinVerifyCheck(const CatalogRow& row, bool messages) = 0;
};

// Binding a file to an entry through the file dialog (the Windows rows'
// double click).
class BindingControl {
public:
    virtual ~BindingControl() = default;
    virtual void setISOfolder(const CatalogRow& row) = 0;
};

// Removing an installed entry from the chosen drive. The drive's own list
// decides when the row stops showing it as installed.
class UninstallControl {
public:
    virtual ~UninstallControl() = default;
    virtual void StartUninstall(const SoftwarePtr& entry) = 0;
};

// The download queue as the catalog rows reach it. askConfirm: ask before
// queueing even when the settings do not.
class DownloadControl {
public:
    virtual ~DownloadControl() = default;
    // The download action (popup "Download", ticking an entry without file):
    // connectivity, "already queued", then the link check or the home page.
    virtual void DownloadColumnClick(const SoftwarePtr& entry, bool askConfirm) = 0;
    // Queues after a check of the link (a row's double click, which tested
    // the queue file itself).
    virtual void AddDownload(const SoftwarePtr& entry, bool askConfirm) = 0;
    // Tells whether the entry's file is on-line (popup "Test link").
    virtual void testLinkDown(const SoftwarePtr& entry) = 0;
};

// The controllers the tabs reach, each replaceable on its own.
struct EntryControllers {
    SelectionControl* selection = nullptr;
    BindingControl* binding = nullptr;
    UninstallControl* uninstall = nullptr;
    DownloadControl* downloads = nullptr;
};

// The stand-in for every one of them: records the call (action name, entry
// ID, flag) and does nothing else.
class RecordingControllers : public SelectionControl,
                             public BindingControl,
                             public UninstallControl,
                             public DownloadControl {
public:
    struct Call {
        QString action; // "ItemChecked", "WinVerifyCheck", "setISOfolder", "StartUninstall", "AddDownload", ...
        QString id;
        bool flag = false; // the row's check mark, the message flag, or askConfirm
        bool operator==(const Call&) const = default;
    };

    void ItemChecked(const CatalogRow& row) override;
    void WinVerifyCheck(const CatalogRow& row, bool messages) override;
    void setISOfolder(const CatalogRow& row) override;
    void StartUninstall(const SoftwarePtr& entry) override;
    void DownloadColumnClick(const SoftwarePtr& entry, bool askConfirm) override;
    void AddDownload(const SoftwarePtr& entry, bool askConfirm) override;
    void testLinkDown(const SoftwarePtr& entry) override;

    const QList<Call>& Calls() const { return calls_; }
    void Clear() { calls_.clear(); }
    // All four interfaces pointing at this stand-in.
    EntryControllers All();

private:
    QList<Call> calls_;
};
