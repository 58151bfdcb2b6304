/*
 * Backs catalog rows and records controller calls. A CatalogRow reads its check mark by row and
 * sets it by entry ID, both through its list model. RecordingControllers implements all four
 * controller interfaces by appending a Call holding the action name, the entry ID (empty without
 * an entry) and one flag.
 */
#include "mainwindow/controllers/entry_actions.h"

#include "mainwindow/models/catalog_model.h"

// Unchecked when the row has no list.
bool CatalogRow::checked() const { return list && list->IsChecked(row); }

void CatalogRow::setChecked(bool on) const
{
    // Keyed by the entry's ID, not the row; does nothing without a list or an entry.
    if (list && entry)
        list->SetChecked(entry->ID, on);
}

void RecordingControllers::ItemChecked(const CatalogRow& row)
{
    // The flag is the mark the row shows at the time of the call.
    calls_.append({QStringLiteral("ItemChecked"), row.entry ? row.entry->ID : QString(), row.checked()});
}

void RecordingControllers::WinVerifyCheck(const CatalogRow& row, bool messages)
{
    calls_.append({QStringLiteral("WinVerifyCheck"), row.entry ? row.entry->ID : QString(), messages});
}

void RecordingControllers::setISOfolder(const CatalogRow& row)
{
    calls_.append({QStringLiteral("setISOfolder"), row.entry ? row.entry->ID : QString(), false});
}

void RecordingControllers::StartUninstall(const SoftwarePtr& entry)
{
    calls_.append({QStringLiteral("StartUninstall"), entry ? entry->ID : QString(), false});
}

void RecordingControllers::DownloadColumnClick(const SoftwarePtr& entry, bool askConfirm)
{
    calls_.append({QStringLiteral("DownloadColumnClick"), entry ? entry->ID : QString(), askConfirm});
}

void RecordingControllers::AddDownload(const SoftwarePtr& entry, bool askConfirm)
{
    calls_.append({QStringLiteral("AddDownload"), entry ? entry->ID : QString(), askConfirm});
}

void RecordingControllers::testLinkDown(const SoftwarePtr& entry)
{
    calls_.append({QStringLiteral("testLinkDown"), entry ? entry->ID : QString(), false});
}

EntryControllers RecordingControllers::All() { return {this, this, this, this}; }
