/*
 * Parses an INI text into a list of sections, each a list of lines that keeps comments and blank
 * lines verbatim, and answers case-insensitive lookups and edits from that list. The constructor
 * fills sections_ once. Every edit changes it in memory and then calls save, which rebuilds the
 * whole text and hands it to writebehind::Save. Index 0 of sections_ is the unnamed block before
 * the first header. BeginUpdate raises batch_, and save writes nothing until EndUpdate brings it
 * back to zero.
 */
#include "core/ini.h"
#include "core/utils.h"
#include "core/write_behind.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>

IniFile::IniFile(const QString& path) : path_(path)
{
    // A save the writer still holds is the file as the program left it.
    std::optional<QByteArray> text = writebehind::Pending(path);
    // A missing, unreadable or removed file leaves sections_ empty, without even the unnamed
    // block; WriteString adds that block before its first write.
    if (text && text->isNull())
        return; // removed
    if (!text) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        text = f.readAll();
    }
    sections_.append(Section{});
    const QList<QByteArray> lines = text->split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text = QString::fromUtf8(lines[i]);
        if (text.endsWith('\r'))
            text.chop(1);
        // After a final newline the last piece is empty, and it is dropped because save ends every
        // line with a newline: "a=1\n" is read as one line and written back as "a=1\n", not
        // "a=1\n\n".
        if (i == lines.size() - 1 && text.isEmpty())
            break;
        const QString trimmed = text.trimmed();
        // A header is matched on the trimmed line, and its name is trimmed again inside the
        // brackets, so "  [ Main ]" names section "Main".
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            sections_.append(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = text.indexOf('=');
        // Blank lines, lines starting with ';' or '#', and lines without '=' are kept as raw text
        // with an empty key, so a commented "; a=b" never becomes a key.
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#') || eq < 0) {
            sections_.last().lines.append(Line{{}, {}, text});
            continue;
        }
        const QString key = text.left(eq).trimmed();
        // A line such as "=x" has no key and is kept as raw text.
        if (key.isEmpty()) {
            sections_.last().lines.append(Line{{}, {}, text});
            continue;
        }
        // The key ends at the first '=', so "a = b=c" gives key "a" and value "b=c"; save writes
        // keyed lines as key=value and drops the spaces around '='.
        sections_.last().lines.append(Line{key, text.mid(eq + 1).trimmed(), text});
    }
}

// When section names repeat, only the first one is found, so reads and writes never reach the
// later copies.
IniFile::Section* IniFile::find(const QString& section)
{
    // Index 0 holds the lines before the first section header.
    for (qsizetype i = 1; i < sections_.size(); ++i)
        if (sections_[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return &sections_[i];
    return nullptr;
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    return const_cast<IniFile*>(this)->find(section);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    // When a section repeats a key, only its first line counts.
    if (const Section* s = find(section))
        for (const auto& l : s->lines)
            if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return l.value;
    return def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const QString v = ReadString(section, key, {});
    if (v.isEmpty())
        return def;
    bool ok = false;
    // A value that is not wholly an integer, such as "12abc", gives def.
    const int n = v.toInt(&ok);
    return ok ? n : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    if (!ValueExists(section, key))
        return def;
    // An existing key gives false unless its value starts with '1', so "true" and an empty value
    // both read as false, not def.
    return ReadString(section, key).startsWith('1');
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // The unnamed block must sit at index 0, because find and save treat index 0 as the lines
    // before any header.
    if (sections_.isEmpty())
        sections_.append(Section{});
    Section* s = find(section);
    if (!s) {
        // A missing section is appended at the end, under the name as given.
        sections_.append(Section{section, {}});
        s = &sections_.last();
    }
    bool done = false;
    for (auto& l : s->lines)
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.value = value;
            done = true;
            break;
        }
    if (!done) {
        // Keep the new key before trailing blank lines of the section.
        qsizetype at = s->lines.size();
        // Example: lines [a=1, "", ""] give at = 1, so the new key lands right after a=1 and the
        // blank lines stay before the next header.
        while (at > 0 && s->lines[at - 1].key.isEmpty() && s->lines[at - 1].raw.trimmed().isEmpty())
            --at;
        s->lines.insert(at, Line{key, value, {}});
    }
    return save();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString& section) const { return find(section) != nullptr; }

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    if (const Section* s = find(section))
        for (const auto& l : s->lines)
            if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QStringList IniFile::Sections() const
{
    QStringList out;
    for (qsizetype i = 1; i < sections_.size(); ++i)
        out << sections_[i].name;
    return out;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    QStringList out;
    if (const Section* s = find(section))
        for (const auto& l : s->lines)
            if (!l.key.isEmpty())
                out << l.key;
    return out;
}

QList<QPair<QString, QString>> IniFile::ReadSectionValues(const QString& section) const
{
    QList<QPair<QString, QString>> out;
    if (const Section* s = find(section))
        for (const auto& l : s->lines)
            if (!l.key.isEmpty())
                out.append({l.key, l.value});
    return out;
}

bool IniFile::EraseSection(const QString& section)
{
    // Removing a section also drops the comments and blank lines stored after its header; an
    // absent section saves nothing and reports success.
    for (qsizetype i = 1; i < sections_.size(); ++i)
        if (sections_[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            sections_.removeAt(i);
            return save();
        }
    return true;
}

bool IniFile::DeleteKey(const QString& section, const QString& key)
{
    if (Section* s = find(section))
        for (qsizetype i = 0; i < s->lines.size(); ++i)
            if (!s->lines[i].key.isEmpty() && s->lines[i].key.compare(key, Qt::CaseInsensitive) == 0) {
                // Only the first line with the key is removed, so a second copy then becomes
                // visible to ReadString.
                s->lines.removeAt(i);
                return save();
            }
    return true;
}

bool IniFile::EndUpdate()
{
    // The count never drops below zero, and save returns true without writing while outer
    // BeginUpdate calls remain open.
    if (batch_ > 0)
        --batch_;
    return save();
}

bool IniFile::save()
{
    if (batch_ > 0)
        return true;
    QByteArray out;
    for (qsizetype i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        // Section 0 is written without a header; every other section gets "[name]" from its
        // stored, trimmed name.
        if (i > 0)
            out += '[' + s.name.toUtf8() + "]\n";
        for (const auto& l : s.lines) {
            if (l.key.isEmpty())
                out += l.raw.toUtf8() + '\n';
            else
                out += l.key.toUtf8() + '=' + l.value.toUtf8() + '\n';
        }
    }
    // error_ is passed to the writer so that LastError can report why a save returned false.
    return writebehind::Save(path_, out, syncOnSave_, &error_, root_);
}
