#pragma once
#include "core/messages.h"
#include "core/records.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <pugixml.hpp>

// The user's bindings of files to catalog entries, CFG/iso_loaded.xml
// (line-enciphered under the data key): one software element per entry, ID
// as its first attribute, children name, nameIso, pathIso, version, TextHelp.
//
// A loader reads the file once and applies it to every entry it loads, so
// that thousands of entries cost one decipher and one parse, and a file that
// cannot be read is reported once, not once per entry.
class IsoLoadedBindings {
public:
    // Reads path with the data key. A missing file gives empty bindings and
    // no error; one that does not decipher or parse gives empty bindings and
    // the reason in error; the file itself is never touched then.
    static IsoLoadedBindings Read(const QString& path, const QString& dataKey, const QString& appDir,
                                  Said* error = nullptr);

    // Applies every element with the entry's ID in file order (a later one
    // wins): a non-empty name and TextHelp replace the entry's; the file
    // pathIso + nameIso, else nameIso in the program's ISO folder, binds the
    // entry (IsoFileName, IsoPath, IsoVersion); a file found in neither
    // place leaves the entry unbound. Elements with an empty nameIso and
    // neither a name nor a help text are dropped from the document.
    void Apply(Software& entry);

    // Writes the document back (data key, temp file + rename) when Apply
    // dropped an element. False when that write failed; error says why.
    bool SaveIfChanged(QString* error = nullptr);
    bool Changed() const { return changed_; }

private:
    struct Doc;
    std::shared_ptr<Doc> doc_;
    bool changed_ = false;
};

struct ProgramContext;
// One entry against CFG/iso_loaded.xml of the context's program folder (the
// rename's follow-up); the file is written back when an element was dropped.
// False when the file could not be read; the entry is left as it was then.
bool ApplyIsoLoaded(const ProgramContext& ctx, Software& entry, QString* error = nullptr);

// The per-user list files in CFG: iso_loaded.xml (bindings and the user's
// names and help texts), charger.xml (the selection), d_list.xml (the
// download queue), saved selections and download lists. All are
// line-enciphered XML under the data key: top element ISOs, one software
// element per entry whose first attribute is its ID. Every lookup compares
// that first attribute with the entry's ID, exactly.
//
// A file that does not decipher or parse, or whose top element is not a
// single ISOs, makes the routine throw IsoListError with a text for the user;
// the file is then left as it was. A missing file counts as empty. Every write
// goes through a temp file and a rename, so readers never meet half a file
// and nobody has to wait for a writer.

class IsoListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString Text() const { return QString::fromUtf8(what()); }
};

// One element of a list in the attribute form (charger.xml, d_list.xml,
// saved lists); fields a saved selection lacks stay empty.
struct IsoListItem {
    QString id;
    QString catalogFile; // QEB_XML
    qint64 size = 0;
    QString persistence;    // as written; the reader judges it
    bool overwrite = false; // Overwrite = "1"
};

// The elements of a list file in order, the key found by trying candidates.
QList<IsoListItem> ReadIsoList(const QString& path, const QStringList& candidates);

// Records the entry's binding (IsoFileName, IsoPath, IsoVersion) in
// iso_loaded.xml: the existing nameIso, pathIso and version children of every
// element of its ID are set (missing ones are not added); without such an
// element one with those three children is appended.
void SaveIsoLoaded(const QString& path, const Software& entry, const QString& dataKey);

// The user's own name and help text of the entry in iso_loaded.xml: the
// first element of its ID gets them when it has both a name and a TextHelp
// child; otherwise that element goes and a complete one (name, nameIso,
// pathIso, version, TextHelp) is appended.
void SaveIsoLoadedOverride(const QString& path, const Software& entry, const QString& dataKey);
// Whether another entry's element of iso_loaded.xml carries exactly that
// name (a missing file: false).
bool NameInIsoLoaded(const QString& path, const QString& id, const QString& name, const QString& dataKey);

// Appends the entry (ID, QEB_XML, size, and Persistence with Overwrite when
// it has a persistence size) unless the list already names it; the file is
// written either way.
void AddToIsoList(const QString& path, const Software& entry, qint64 size, const QString& dataKey);

// Takes the entry's first element out of the list; an iso_loaded.xml element
// holding a name or help text of the user's stays, with its binding
// emptied. Nothing happens to a missing file.
void RemoveFromIsoList(const QString& path, const Software& entry, const QString& dataKey);

// A new list of the selection in order: ID, and Persistence with Overwrite
// for the clones that have a persistence size.
void SaveSelectionList(const QString& path, const SoftwareList& selection, const QString& dataKey);

// One row of the download list: the entry and its size column (a FormatSize
// text, or empty); bytes, when known (0 or more), is saved as it stands
// instead of the rounded text.
struct DownloadListRow {
    SoftwarePtr entry;
    QString sizeText;
    qint64 bytes = -1;
};
// A new list of the download rows in order, each ID once; a size text that
// does not read counts 0. An old file of that name is replaced, not extended.
void SaveDownloadList(const QString& path, const QList<DownloadListRow>& rows, const QString& dataKey);

// Removes the user entry id from a catalog file or iso_loaded.xml (read by
// key trial, written back under the key found; a catalog keeps its own top
// element, "extra" or "softeng", and its entries are found by their ID
// attribute wherever it stands) and notes it in section
// Uninstalled of uninstalledIni (id = True). A file left without elements is
// deleted. Returns whether an element was removed; a missing file: false.
bool MarkUninstalled(const QString& path, const QString& id, const QStringList& candidates,
                     const QString& uninstalledIni);

// The answer of the persistence dialog in persistence.txt for that ID: lines
// "ID|size|flag" (blanks before a field skipped, lines of another shape
// ignored, the last match wins); flag "1" means overwrite. The size is
// returned as written: the caller decides whether it is one it takes.
struct PersistenceAnswer {
    QString size;
    bool overwrite = false;
};
std::optional<PersistenceAnswer> ReadPersistenceAnswer(const QString& path, const QString& id);
