#pragma once
#include "core/catalog_readers.h"
#include "core/records.h"

#include <QString>
#include <QStringList>

// Bytes of the user's personal Extra files and folders listed in
// CFG/extra.ini (section Extra, keys personal_files and personal_folders, "|"
// separated). A file listed and also lying below a listed folder counts twice.
qint64 GetExtraFilesSize();

// ISO file-name test: the pattern is split at "*"; a first piece not preceded
// by "*" must start the text (ASCII case ignored), every further piece must
// follow in order with exact case. The end of the text is not anchored.
bool MatchWildcard(const QString& pattern, const QString& text);

// Whether a line-enciphered list file (DataKey) holds an element, below its
// top element, whose first attribute equals the entry's ID. Never waits
// (list files are replaced whole by a rename). False for a missing or
// unreadable file.
bool IsInIsoList(const Software& entry, const QString& listPath);

// The entry with that ID in CatalogAVR, UTI, LNX, WIN, EXT (first list with a
// match; the last match within it), or a new empty entry.
SoftwarePtr FindSoftwareByID(const CatalogLists& catalogs, const QString& id);

// Name and catalog file of every entry with that ID in the first of
// CatalogAVR, UTI, LNX, WIN, EXT, SOF that holds it, clearing their Installed
// flag; "NULL", "NULL" when no list holds it.
QStringList GetNameAndCatalogByID(const CatalogLists& catalogs, const QString& id);
