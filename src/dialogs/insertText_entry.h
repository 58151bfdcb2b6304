#pragma once
// The entry modes of the single-text dialog: a new display name and help
// text for a catalog entry ("NAME_TEXT", "NAME_TEXT_Ex" on the Extra tab,
// "NAME_TEXT_SofEng" on the useful-software list) or the help text alone
// ("Text_help", "Text_help_Ex"). The user's values are kept as an override
// in CFG/iso_loaded.xml.
//
// The entry itself changes only when Save succeeds: Default puts the
// catalog's value into the field, Clear leaves the entry and the files as
// they were, and a refused name changes nothing.
#include "core/messages.h"
#include "core/records.h"
#include "dialogs/insertText.h"

#include <QString>
#include <QStringList>
#include <optional>

inline constexpr ResString rssettexthelp{"rssettexthelp", "Set text help"};
inline constexpr ResString rsrenamesoft{"rsrenamesoft", "Rename the software"};
inline constexpr ResString rsrewriteth{"rsrewriteth", "Rewrite text help for %s"};
inline constexpr ResString rsisoloadedunread{"rsisoloadedunread",
                                             "The file %s cannot be read, so nothing was changed: %s"};

// The values of the entry of that ID in its catalog file (key by trial).
struct CatalogEntryValues {
    bool found = false;
    QString name;     // its attribute name
    QString textHelp; // the text of its last infos child whose first attribute is "TextHelp"
};
// nullopt: the file exists but does not decipher or parse (why says it).
// A missing file gives values not found.
std::optional<CatalogEntryValues> ReadCatalogEntryValues(const QString& catalogPath, const QStringList& keys,
                                                         const QString& id, QString* why = nullptr);
// Whether another entry of the catalog file carries exactly that name
// (attribute name; exact, with case). nullopt: the file cannot be read.
std::optional<bool> NameInCatalog(const QString& catalogPath, const QStringList& keys, const QString& id,
                                  const QString& name, QString* why = nullptr);

// Whether the mode word is one of the entry modes.
bool IsEntryTextMode(const QString& mode);

// openChangeName: shows the dialog for the entry in that mode (modal) and
// returns what it did; keys: the data key first, then further candidates
// of the entry's catalog file.
InsertTextResult openChangeName(const QString& appDir, const QString& mode, const SoftwarePtr& entry,
                                const QStringList& keys, UiPrompts& prompts, QWidget* owner);

// The entry modes joined to the dialog's table of modes (done by
// openChangeName; tests that make the dialog themselves call it first).
void RegisterEntryTextModes();
// Connects the dialog's Default buttons for its entry mode.
void ConnectEntryDefaults(TInsertText& dialog);
