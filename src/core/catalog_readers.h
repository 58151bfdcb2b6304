#pragma once
#include "core/messages.h"
#include "core/records.h"

#include <QString>
#include <functional>

// Messages of the catalog readers.
inline constexpr ResString rsfilespnotfound{"rsfilespnotfound", "File %s not found"};
inline constexpr ResString rsfilenotdec{"rsfilenotdec", "File %s is cripted with unknown key"};
inline constexpr ResString rscatalogunreadable{"rscatalogunreadable", "Catalog %s cannot be read: %s"};

// The catalog files in CFG.
inline const QString BaseCatalogName = QStringLiteral("QEB_DER.xml");
inline const QString ExtraCatalogName = QStringLiteral("QEB_EXT.xml");
inline const QString EndpointCatalogName = QStringLiteral("QEB.xml");
// The Windows catalog's one file name, used wherever entries are compared with it.
inline const QString WindowsCatalogName = QStringLiteral("QEB_WIN.xml");

// The program-wide catalog lists; the main window owns one of these and hands
// it to the readers and lookups.
struct CatalogLists {
    SoftwareList CatalogAVR;
    SoftwareList CatalogUTI;
    SoftwareList CatalogLNX;
    SoftwareList CatalogWIN;
    SoftwareList CatalogEXT;
    SoftwareList CatalogSOF;
    SoftwareList CatalogDER;
};

struct ProgramContext;

// The readers read CFG/<fileName> of the context's program folder with its
// data key, store the catalog's date in ctx.catalogDates, and tell the user
// through ctx's prompts (message, then requestQuit(0) where the program cannot
// go on; the reader still returns afterwards, with an empty list).

// How a read ended, for callers that want to stop early.
enum class CatalogReadStatus {
    Ok,
    Missing,        // the file does not exist
    Undecipherable, // no line deciphered to the declaration, or a rule value did not decipher
    Unreadable,     // cannot be opened, does not parse, or its date is malformed
};

// The base-entry catalog (always "QEB_DER.xml"): rules of an entry are the
// children of its first child element. Missing, unreadable or undecipherable:
// message and program stop.
SoftwareList LoadBaseCatalog(ProgramContext& ctx, const QString& fileName = BaseCatalogName,
                             CatalogReadStatus* status = nullptr);
// A main catalog (QEB_AVR/UTI/LNX/EXT.xml); derivata is matched against
// catalogDER. Records single-kind entries in CFG/ISO.ini. Missing: empty list.
SoftwareList LoadCatalog(ProgramContext& ctx, const QString& fileName, const SoftwareList& catalogDER,
                         CatalogReadStatus* status = nullptr);
// A useful-software catalog (QEB_SOF.xml, QEB_SOF_my.xml). Missing: empty list.
SoftwareList LoadSoftwareCatalog(ProgramContext& ctx, const QString& fileName, CatalogReadStatus* status = nullptr);

// The endpoint texts (ctx.endpoints) from CFG/QEB.xml. A missing or
// unreadable file leaves the texts as they are; false then.
bool LoadEndpointEntries(ProgramContext& ctx);

// A page of the maker's site as the program opens or names it: the address,
// then the page ("/index.php", or none), then "?utm_source=app_" and the
// program's version, so the maker sees which version sent a visitor. An
// address that is empty (the catalogs ship every one empty until the maker
// fills them in) gives an empty text, never a bare suffix.
QString TrackedAddress(const QString& address, const QString& version, const QString& page = {});

// The catalog date text of a top element's first attribute:
// "2019-05-10-12:30" gives "2019-05-10 12.30". Fewer than four parts: false.
bool CatalogDateText(const QString& value, QString& date);

// The name the undecipherable path copies a catalog to: its extension
// replaced by ".bak".
QString CatalogBackupPath(const QString& path);
