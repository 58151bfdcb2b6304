#pragma once
// The actions of the catalog lists' right-click menus that are not the
// selection's, the downloads' or the entry editors': the home page, the
// image's folder, Rename (the single-text dialog's entry modes) and Delete
// of the user's own entries.
#include "core/messages.h"
#include "mainwindow/controllers/entry_actions.h"
#include "mainwindow/models/catalog_model.h"

#include <QObject>
#include <QString>

class TFormMain;

inline constexpr ResString rstypeass{"rstypeass", "Name already assigned in %s"};
inline constexpr ResString rsnotuserentry{"rsnotuserentry", "%s is not one of your own entries: nothing was deleted"};
inline constexpr ResString rshomerefused{"rshomerefused",
                                         "This home page link is not a web address, so it is not opened: %s"};
inline constexpr ResString rsnofolder{"rsnofolder", "The folder %s does not exist"};

class TListPopups : public QObject {
    Q_OBJECT
public:
    explicit TListPopups(TFormMain& form);
    // Connects the popup items this class carries out.
    void Wire();

    // PopupHome / PopupHomeSE: only http and https links are opened.
    void OpenHome(const CatalogRow& row);
    // PopupOpenISO: the bound image's folder, when it exists.
    void OpenIsoPath(const CatalogRow& row);
    // openChangeName: the dialog in that entry mode; a saved rename is read
    // back from iso_loaded.xml into the entry, its clones and its row.
    void Rename(const CatalogRow& row, const QString& mode);
    // PopupDelete (Windows and Extra) and PopupDeleteSE: the user's own entry
    // leaves its file, the bindings, the selection and the list.
    void Delete(const CatalogRow& row);

    // The list whose model holds the row.
    CatalogList ListOf(const CatalogRow& row) const;

private:
    bool DeleteFromFiles(const CatalogRow& row, CatalogList list);
    void NotUserEntry(const Software& entry);

    TFormMain& form_;
};
