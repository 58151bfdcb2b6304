#pragma once
#include "core/records.h"

#include <QString>
#include <memory>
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
                                  QString* error = nullptr);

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
