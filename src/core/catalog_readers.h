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

// What the readers need from the user interface. The core has no widgets: the
// main window installs a message box and a real program stop; until then the
// defaults only write to the day log, and tests install recorders.
struct CatalogUi {
    std::function<void(const QString& text)> ShowMessage;
    // Tells the application to end (exit code 0). The reader still returns
    // afterwards, with an empty list.
    std::function<void()> Terminate;
};
// Members left empty fall back to the logging defaults.
void SetCatalogUi(const CatalogUi& ui);
const CatalogUi& CurrentCatalogUi();

// How a read ended, for callers that want to stop early.
enum class CatalogReadStatus {
    Ok,
    Missing,         // the file does not exist
    Undecipherable,  // no line deciphered to the declaration, or a rule value did not decipher
    Unreadable,      // cannot be opened, does not parse, or its date is malformed
};

// The base-entry catalog (always "QEB_DER.xml"): rules of an entry are the
// children of its first child element. Missing, unreadable or undecipherable:
// message and program stop.
SoftwareList LoadBaseCatalog(const QString& fileName = BaseCatalogName, CatalogReadStatus* status = nullptr);
// A main catalog (QEB_AVR/UTI/LNX/EXT.xml); derivata is matched against
// catalogDER. Records single-kind entries in CFG/ISO.ini. Missing: empty list.
SoftwareList LoadCatalog(const QString& fileName, const SoftwareList& catalogDER, CatalogReadStatus* status = nullptr);
// A useful-software catalog (QEB_SOF.xml, QEB_SOF_my.xml). Missing: empty list.
SoftwareList LoadSoftwareCatalog(const QString& fileName, CatalogReadStatus* status = nullptr);

// The endpoint texts (BannerUrl, ..., CatalogRelease) from CFG/QEB.xml. A
// missing or unreadable file leaves the texts as they are; false then.
bool LoadEndpointEntries();

// The catalog date text of a top element's first attribute:
// "2019-05-10-12:30" gives "2019-05-10 12.30". Fewer than four parts: false.
bool CatalogDateText(const QString& value, QString& date);

// The name the undecipherable path copies a catalog to: its extension
// replaced by ".bak".
QString CatalogBackupPath(const QString& path);
