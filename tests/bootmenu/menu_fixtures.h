#pragma once
// Shared fixtures of the boot-menu tests: small catalogs, the drive record
// fixture, an enciphered tools catalog, extra.ini with the user's own menus,
// and the golden-file comparison.
#include "bootmenu/menu_common.h"
#include "core/records.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

// Lines joined for readable comparisons in test failures.
inline std::string Joined(const QStringList& lines) { return lines.join("\n").toStdString(); }

inline const QString TestKey = QStringLiteral("VelkoTallimorKey");
inline const QString TestVersion = QStringLiteral("3.4.2");

struct EntryFields {
    QString id, name, catalogFile, help;
    QList<Rule> rules = {};
    std::optional<QString> tipo = std::nullopt;
    QString derivata = {};
    bool derived = false;
    QString dir = {};
    QString nomeSoftware = {};
    QString isoFileName = {};
};
SoftwarePtr MakeEntry(const EntryFields& s);

// The catalogs behind tests/bootmenu/fixtures/software.xml.
MenuCatalogs DriveCatalogs();

// A drive folder with VELKO/software.xml from the fixture.
void PutDriveRecord(const QString& driveRoot);
// CFG/QEB_TLS.xml from tests/bootmenu/fixtures/tools.xml: every value
// enciphered with the data key, every line with the list cipher.
void PutToolsCatalog(const QString& appDir, const QString& fixture = "tools.xml");
// CFG/extra.ini with two free items (and a third after a gap), an isolinux
// menu list (one existing file, one missing) and a GRUB4DOS menu file; the
// user's menu files are created below userDir.
void PutExtraIni(const QString& appDir, const QString& userDir);
void PutVelkoIni(const QString& appDir, const QByteArray& text);
// Stand-ins for the boot files the fixtures' Windows and Extra entries
// start, laid below root where none is there yet: entries whose files a
// tree lacks are left out of its menus.
void LayFixtureBootFiles(const QString& root);

// Every *.cfg below root (relative paths, sorted).
QStringList MenuFilesBelow(const QString& root);
QString FixturePath(const QString& name);
QString GoldenDir(const QString& name);
// Compares the menu files below root with tests/bootmenu/golden/<name>; with
// VELKO_UPDATE_GOLDEN=1 in the environment, rewrites the golden files instead.
// Returns an empty text when equal, else a description of the first difference.
QString CompareWithGolden(const QString& root, const QString& name);
QStringList ReadLinesOf(const QString& path);
