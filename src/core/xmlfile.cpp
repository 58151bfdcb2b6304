#include "core/xmlfile.h"
#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/utils.h"
#include "core/write_behind.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sstream>
#include <stdexcept>

namespace {

QList<QByteArray> ReadLines(const QString& path)
{
    // A list the window saved a moment ago may still wait for the writer
    // thread: it is read as saved.
    const std::optional<QByteArray> whole = writebehind::ReadWhole(path);
    if (!whole) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    }
    QList<QByteArray> lines = whole->split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (auto& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

// Deciphers one line; a line that is not hexadecimal counts as not deciphered.
bool TryDecipher(const QByteArray& line, const QByteArray& key, QByteArray& out, QString* reason)
{
    try {
        out = DecipherBytes(line.trimmed(), key);
        return true;
    } catch (const ConversionError& e) {
        if (reason)
            *reason = QString::fromStdString(e.what());
        return false;
    }
}

} // namespace

bool FindCatalogKey(const QString& line, const QStringList& candidates, QString& key)
{
    bool found = false;
    for (const QString& candidate : candidates) {
        key = candidate;
        QByteArray plain;
        if (TryDecipher(line.toLatin1(), candidate.toUtf8(), plain, nullptr) && plain == XmlDeclaration) {
            found = true;
            break;
        }
    }
    if (!key.isEmpty() && key.size() < 12) {
        LogCritical(QStringLiteral("KS fail"));
        return false;
    }
    return found;
}

QByteArray LoadCipheredXmlTryKeys(const QString& path, const QStringList& candidates, QString* foundKey)
{
    const QList<QByteArray> lines = ReadLines(path);
    QByteArray buffer;
    QString key;
    bool found = false;
    // Lines read while nothing has deciphered yet. They are counted and told in
    // one log line per file: a large file under a foreign key would otherwise
    // write a log line for each of its lines.
    qsizetype skipped = 0;
    QString damage;
    for (const QByteArray& line : lines) {
        if (!line.trimmed().isEmpty()) {
            if (!found)
                found = FindCatalogKey(QString::fromLatin1(line), candidates, key);
            if (found) {
                QByteArray plain;
                QString reason;
                if (!TryDecipher(line, key.toUtf8(), plain, &reason)) {
                    // A damaged line inside the document: the file as a whole
                    // does not decipher, rather than being read half.
                    damage = reason;
                    buffer.clear();
                    break;
                }
                buffer += plain;
            }
        }
        if (buffer.isEmpty())
            ++skipped;
    }
    if (!damage.isEmpty())
        LogLine("File " + path + " not decripted UM: " + damage);
    else if (buffer.isEmpty())
        LogLine(QStringLiteral("File %1 not decripted UM (%2 lines skipped)").arg(path).arg(skipped));
    else if (skipped > 0)
        LogLine(QStringLiteral("File %1: %2 lines before the XML declaration skipped").arg(path).arg(skipped));
    if (foundKey)
        *foundKey = found ? key : QString();
    return buffer;
}

QByteArray LoadCipheredXml(const QString& path, const QString& key)
{
    const QList<QByteArray> lines = ReadLines(path);
    QByteArray buffer;
    bool started = false;
    const QByteArray k = key.toUtf8();
    qsizetype notHex = 0; // lines before the declaration that are not cipher text
    QString firstReason;
    for (const QByteArray& line : lines) {
        QByteArray plain;
        QString reason;
        if (!TryDecipher(line, k, plain, &reason)) {
            if (started) {
                LogLine("File " + path + " line not decripted: " + reason);
                return {};
            }
            if (notHex++ == 0)
                firstReason = reason;
            continue;
        }
        if (plain.isEmpty())
            continue;
        if (!started && plain == XmlDeclaration)
            started = true;
        if (started)
            buffer += plain;
    }
    if (notHex > 0)
        LogLine(QStringLiteral("File %1: %2 lines not decripted: %3").arg(path).arg(notHex).arg(firstReason));
    return buffer;
}

namespace {
QByteArray Enciphered(const QByteArray& xml, const QString& key)
{
    QByteArray out;
    const QByteArray k = key.toUtf8();
    qsizetype i = 0;
    const qsizetype n = xml.size();
    while (i < n) {
        qsizetype j = i;
        while (j < n && xml[j] != '\n' && xml[j] != '\r')
            ++j;
        out += EncipherBytes(xml.mid(i, j - i), k) + '\n';
        if (j < n && xml[j] == '\r' && j + 1 < n && xml[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
    return out;
}
} // namespace

void SaveCipheredXml(const QString& path, const QByteArray& xml, const QString& key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray out = Enciphered(xml, key);
    writebehind::Settle(path);
    // Written at once, without waiting for the disk: the temp file and the
    // rename already keep it whole, and readers find it where they look for
    // it. The temp name carries the run's token, so a kill on a drive whose
    // file system has no unnamed temp files leaves nothing a later build
    // cannot tell from a user's file.
    QString why;
    if (!SaveFileAtomic(path, out, &why))
        throw std::runtime_error("cannot write " + why.toStdString());
}

void SaveCipheredList(const QString& path, const QByteArray& xml, const QString& key)
{
    if (!writebehind::Deferred())
        return SaveCipheredXml(path, xml, key);
    // Even a rename can wait long on a disk another program keeps busy:
    // the window hands the list to the writer thread, which makes its folder
    // too. A folder that refuses it is said here.
    QString why;
    if (!writebehind::Save(path, Enciphered(xml, key), false, &why))
        throw std::runtime_error("cannot write " + why.toStdString());
}

CipheredXml LoadCipheredXmlDocument(const QString& path, const QStringList& candidates)
{
    CipheredXml doc;
    doc.text = LoadCipheredXmlTryKeys(path, candidates, &doc.key);
    return doc;
}

void SaveCipheredXml(const QString& path, const CipheredXml& document)
{
    if (document.key.isEmpty())
        throw std::runtime_error("cannot write " + path.toStdString() + ": it was not read with a known key");
    SaveCipheredXml(path, document.text, document.key);
}

int XmlDepth(const pugi::xml_node& root)
{
    // Walked with the tree's own links: a document nested as deep as its
    // size allows cannot exhaust the stack.
    int depth = 0, deepest = 0;
    pugi::xml_node c = root.first_child();
    if (c)
        depth = 1;
    while (c) {
        if (c.type() == pugi::node_element)
            deepest = std::max(deepest, depth);
        if (c.first_child()) {
            c = c.first_child();
            ++depth;
            continue;
        }
        while (c && c != root && !c.next_sibling()) {
            c = c.parent();
            --depth;
        }
        if (!c || c == root)
            break;
        c = c.next_sibling();
    }
    return deepest;
}

QByteArray WriteXmlDocument(const pugi::xml_document& doc)
{
    std::ostringstream os;
    // Indentation costs depth bytes a line, so a deep document would grow
    // with the square of its depth: past a few levels, lines start flush.
    const char* indent = XmlDepth(doc) <= XmlIndentDepth ? "  " : "";
    doc.save(os, indent, pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return XmlDeclaration + '\n' + QByteArray::fromStdString(os.str());
}

// The element's text as a DOM reader sees it: every text below it, joined in
// document order. Walked with the tree's own links instead of recursion, so a
// catalog nested as deep as its size allows cannot exhaust the stack.
QString XmlTextContent(const pugi::xml_node& node)
{
    QString out;
    pugi::xml_node c = node.first_child();
    while (c) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            out += QString::fromUtf8(c.value());
        else if (c.type() == pugi::node_element && c.first_child()) {
            c = c.first_child();
            continue;
        }
        // Next in document order without leaving the subtree of node.
        while (c && c != node && !c.next_sibling())
            c = c.parent();
        if (!c || c == node)
            break;
        c = c.next_sibling();
    }
    return out;
}

bool ParseXml(const QByteArray& text, pugi::xml_document& doc, QString* error)
{
    const pugi::xml_parse_result r = doc.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default,
                                                     pugi::encoding_utf8);
    if (!r && error)
        *error = QString::fromUtf8(r.description()) + " at offset " + QString::number(r.offset);
    if (r && XmlDepth(doc) > XmlMaxDepth) {
        // Far past any real catalog or record: refused whole, the file kept.
        doc.reset();
        if (error)
            *error = QStringLiteral("elements nested deeper than %1 levels").arg(XmlMaxDepth);
        return false;
    }
    return bool(r);
}

Said ForeignTopElement(const pugi::xml_document& doc, const char* top)
{
    int tops = 0;
    QString name;
    for (pugi::xml_node n : doc.children())
        if (n.type() == pugi::node_element && tops++ == 0)
            name = QString::fromUtf8(n.name());
    if (tops > 1)
        return Say(rsxmltops, "%d", {tops});
    if (name != QLatin1String(top))
        return Say(rsxmltop, "%s", {name});
    return {};
}
