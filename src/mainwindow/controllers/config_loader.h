#pragma once
#include <QHash>
#include <QString>
#include <optional>

// What loading VELKO.ini decides for the window: the check and enabled states
// of the settings items (both ways, so a reset clears what the new file says
// is off), the mirrors of the folder and language keys, and the download
// slot count. The window applies it; nothing here touches a widget.
struct ConfigState {
    QHash<QString, bool> checked; // item object name -> check mark
    QHash<QString, bool> enabled; // item object name -> enabled
    QString isoDirectory;
    QString tempFolder;
    QString languageCode;
    QString virtualHDPath;
    bool directExtraction = true;
    std::optional<int> textSize; // set only when the file holds one
    int numDL = 3;
    bool created = false; // the file was made with the defaults
    QString warning;      // shown by the window when not empty
};

inline const QString ConfigCreateWarning = QStringLiteral(
    "WARNING: Velko can't create configuration file. Something is blocking it!");

// Reads CFG/VELKO.ini of appDir, or creates it with the defaults; makes the
// folder tools/ (and ISO/ when the defaults need it). dataKey enciphers the
// two enciphered switches.
ConfigState LoadConfig(const QString& appDir, const QString& dataKey);
