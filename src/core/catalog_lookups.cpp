/*
 * Lookups over the program's catalog lists, with small helpers around them. They read the personal
 * Extra paths from extra.ini and sum their sizes, match ISO file names against star patterns, and
 * test whether an entry's ID is in an enciphered XML list. The ID lookups walk the lists in the
 * fixed order LookupLists gives, and the first list holding a match ends the search.
 */
#include "core/catalog_lookups.h"
#include "core/write_behind.h"
#include "core/ini.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/xmlfile.h"

#include <QFileInfo>
#include <pugixml.hpp>
#include <stdexcept>

namespace {

const QSet<QChar> Star{QLatin1Char('*')};
const QSet<QChar> Blank{QLatin1Char(' ')};

bool StartsWithAsciiNoCase(const QString& text, const QString& piece)
{
    if (text.size() < piece.size())
        return false;
    // Only ASCII A-Z is folded, so 'W' matches 'w' but accented letters must match exactly.
    auto lower = [](QChar c) { return (c >= 'A' && c <= 'Z') ? QChar(c.unicode() + 32) : c; };
    for (qsizetype i = 0; i < piece.size(); ++i)
        if (lower(text[i]) != lower(piece[i]))
            return false;
    return true;
}

QList<const SoftwareList*> LookupLists(const CatalogLists& c, bool withSoftware)
{
    // The order here is the search order, so an ID present in both CatalogAVR and CatalogWIN
    // resolves to the CatalogAVR entry.
    QList<const SoftwareList*> lists{&c.CatalogAVR, &c.CatalogUTI, &c.CatalogLNX, &c.CatalogWIN, &c.CatalogEXT};
    if (withSoftware)
        lists << &c.CatalogSOF;
    return lists;
}

} // namespace

ExtraPersonalPaths ReadExtraPersonalPaths(const QString& iniPath)
{
    ExtraPersonalPaths out;
    // A missing ini leaves both lists empty and is never opened.
    if (!writebehind::Exists(iniPath))
        return out;
    IniFile ini(iniPath);
    const QString section = QStringLiteral("Extra");
    for (const QString& path : SplitPathList(ini.ReadString(section, QStringLiteral("personal_files"))))
        if (QFileInfo(path).isFile())
            out.files << path;
    for (QString path : SplitPathList(ini.ReadString(section, QStringLiteral("personal_folders")))) {
        // Trailing slashes are dropped but a lone "/" is kept, so "D:/data//" becomes "D:/data"
        // before the isDir test.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (QFileInfo(path).isDir())
            out.folders << path;
    }
    return out;
}

qint64 GetExtraFilesSize(const QString& appDir)
{
    const ExtraPersonalPaths extra = ReadExtraPersonalPaths(appDir + "/CFG/extra.ini");
    qint64 total = 0;
    // QFileInfo::size gives 0 for a file that vanished after the list was read, so such a file
    // adds nothing.
    for (const QString& file : extra.files)
        total += QFileInfo(file).size();
    for (const QString& folder : extra.folders)
        for (const QString& file : ListFilesNoLinks(folder))
            total += QFileInfo(file).size();
    return total;
}

bool MatchWildcard(const QString& pattern, const QString& text)
{
    // The pieces are the pattern's text between stars; whether the pattern starts with a star
    // decides how the first piece is tested.
    const QStringList pieces = SplitFields(pattern, Star, Blank);
    const bool leadingStar = pattern.startsWith(QLatin1Char('*'));
    qsizetype position = 0;
    bool result = true;
    // Trace for pattern "win*10" and text "Windows10.iso": pieces "win" and "10"; "win" starts the
    // text ignoring case, so position is 3; "10" is found at 7, so position becomes 9 and the
    // result is true. With no pieces the loop does nothing and the result stays true.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (i == 0 && !leadingStar) {
            result = StartsWithAsciiNoCase(text, piece);
            if (result)
                position = piece.size();
        } else if (result) {
            // Searching from position makes pieces match in pattern order without overlapping, and
            // unlike the first piece this search keeps case.
            const qsizetype found = text.indexOf(piece, position, Qt::CaseSensitive);
            if (found >= 0)
                position = found + piece.size();
            else
                result = false;
        }
    }
    return result;
}

bool IsInIsoList(const Software& entry, const QString& listPath, const QString& dataKey)
{
    // Every list file is rewritten through a temp file and a rename, so it is
    // never absent or half written while it is read, and one the window saved
    // a moment ago is read as saved: no waiting here, and the GUI thread may
    // ask.
    bool result = false;
    if (writebehind::Exists(listPath)) {
        try {
            const QByteArray text = LoadCipheredXml(listPath, dataKey);
            pugi::xml_document doc;
            // An empty text means nothing deciphered, and the entry counts as absent.
            if (!text.isEmpty() && ParseXml(text, doc)) {
                const QByteArray id = entry.ID.toUtf8();
                // Only direct children of the top element are checked, and the first attribute is
                // compared whatever its name, as UTF-8 bytes.
                for (pugi::xml_node node : doc.document_element().children()) {
                    if (node.type() != pugi::node_element)
                        continue;
                    const pugi::xml_attribute first = node.first_attribute();
                    if (first && id == first.value()) {
                        result = true;
                        break;
                    }
                }
            }
        } catch (const std::exception& e) {
            // A read or decipher failure is logged and the answer stays false.
            LogLine("File " + listPath + " not read: " + QString::fromStdString(e.what()));
        }
    }
    return result;
}

SoftwarePtr FindSoftwareByID(const CatalogLists& catalogs, const QString& id)
{
    // CatalogSOF is left out of this search, unlike GetNameAndCatalogByID.
    for (const SoftwareList* list : LookupLists(catalogs, false)) {
        SoftwarePtr match;
        // The loop runs on after a hit, so within one list the last entry with the ID wins.
        for (const SoftwarePtr& sw : *list)
            if (sw && sw->ID == id)
                match = sw;
        if (match)
            return match;
    }
    // The result is never null; a miss gives a fresh entry whose ID is empty.
    return std::make_shared<Software>();
}

QStringList GetNameAndCatalogByID(const CatalogLists& catalogs, const QString& id)
{
    QStringList out;
    for (const SoftwareList* list : LookupLists(catalogs, true)) {
        for (const SoftwarePtr& sw : *list) {
            if (sw && sw->ID == id) {
                // The lists are const but the entries are shared pointers, so this clears
                // Installed on the stored entries themselves.
                sw->Installed = false;
                // Each match adds two strings, so two matching entries in one list give four.
                out << sw->Name << sw->CatalogFile;
            }
        }
        if (!out.isEmpty())
            return out;
    }
    // The "NULL" pair is returned only when no list, CatalogSOF included, holds the ID.
    return {QStringLiteral("NULL"), QStringLiteral("NULL")};
}
