#pragma once
#include "core/catalog_readers.h"
#include "core/records.h"

#include <QString>
#include <QStringList>

// The user's personal Extra files and folders: [Extra] personal_files and
// personal_folders of an extra.ini, path lists (SplitPathList). Only the
// listed files that are files and the listed folders that are folders (no
// trailing "/"); the rest is skipped. Missing file or keys: empty lists.
struct ExtraPersonalPaths {
    QStringList files;
    QStringList folders;
};
ExtraPersonalPaths ReadExtraPersonalPaths(const QString& iniPath);

// Bytes the build copies of the personal Extra files and folders listed in
// appDir/CFG/extra.ini: the listed files, and every file below a listed folder
// (links left out, hidden files included, as the copy does). A file listed
// and also lying below a listed folder is copied twice and counts twice.
qint64 GetExtraFilesSize(const QString& appDir);

// ISO file-name test: the pattern is split at "*"; a first piece not preceded
// by "*" must start the text (ASCII case ignored), every further piece must
// follow in order with exact case. The end of the text is not anchored.
bool MatchWildcard(const QString& pattern, const QString& text);

// Whether a line-enciphered list file (the data key) holds an element, below its
// top element, whose first attribute equals the entry's ID. Never waits
// (list files are replaced whole by a rename). False for a missing or
// unreadable file.
bool IsInIsoList(const Software& entry, const QString& listPath, const QString& dataKey);

// The entry with that ID in CatalogAVR, UTI, LNX, WIN, EXT (first list with a
// match; the last match within it), or a new empty entry.
SoftwarePtr FindSoftwareByID(const CatalogLists& catalogs, const QString& id);

// Name and catalog file of every entry with that ID in the first of
// CatalogAVR, UTI, LNX, WIN, EXT, SOF that holds it, clearing their Installed
// flag; "NULL", "NULL" when no list holds it.
QStringList GetNameAndCatalogByID(const CatalogLists& catalogs, const QString& id);
