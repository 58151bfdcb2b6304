#pragma once
#include <QString>

// Program-wide state shared by the subsystems. Written on the GUI thread
// (start-up, settings), read by workers.
inline QString AppDir;           // program folder, no trailing separator
inline QString IsoDirectory;     // default folder of ISO files
inline QString SudoPassword;     // held in memory only, never written anywhere
inline bool DirectExtraction = false;
inline QString JobMode;          // "USB" or "ISO"
inline QString BurnerDevice;
inline QString LanguageCode;
inline QString DataKey;          // key of rule values, list files, counters
inline QString CatalogKey;       // key the last key search found (GUI thread)

// The Windows catalog's one file name, used wherever entries are compared with it.
inline const QString WindowsCatalogName = QStringLiteral("QEB_WIN.xml");

// Catalog dates ("YYYY-MM-DD hh.nn") and the endpoint entries of QEB.xml.
inline QString CatalogDateDER, CatalogDateAVR, CatalogDateUTI, CatalogDateLNX,
    CatalogDateWIN, CatalogDateSOF;
inline QString BannerUrl, HomePageUrl, VersionFileUrl, ChangelogUrl,
    DownloadPageUrl, ContactUrl, CatalogRelease;

// Busy animation of the job timer.
inline int SpinnerLevel = 0;
inline int SpinnerPhase = 0;
