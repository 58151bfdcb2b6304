/*
 * Rewrites text files below the build root for rules: replacing text into a destination file (one
 * file, or each match of a single-star name), inserting lines at a position, and setting or
 * blanking keys in INI sections. Each public function confines its path with ConfinePath and
 * returns quietly when refused, then reads the lines, builds new ones, saves them and reports the
 * path to job.Laid.
 */
#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A key line of an INI text: the key itself, then blanks, then "=". A key
// that merely starts the same ("Timeout" and "TimeoutUSB") is another key.
bool IsKeyLine(const QString& line, const QString& key)
{
    // Matches only from column 0 with case kept: with key "Timeout", "Timeout = 5" is true, "
    // Timeout=5" with a leading blank is false, and "Timeout" alone is false, being no longer than
    // the key.
    if (key.isEmpty() || line.size() <= key.size() || !line.startsWith(key))
        return false;
    return line.mid(key.size()).trimmed().startsWith('=');
}

// A header is any line whose very first character is "["; "[boot] " and an unclosed "[boot" both
// give the name "boot".
bool IsSectionLine(const QString& line, QString& name)
{
    if (!line.startsWith('['))
        return false;
    const QString t = line.trimmed();
    name = t.endsWith(']') ? t.mid(1, t.size() - 2) : t.mid(1);
    return true;
}
} // namespace

// Each UTF-8 byte becomes one Latin-1 character: "é" turns into the two characters "Ã©".
QString AsByteText(const QString& text) { return QString::fromLatin1(text.toUtf8()); }

bool MatchSingleStar(const QString& name, const QString& pattern)
{
    const qsizetype star = pattern.indexOf('*');
    if (star < 0)
        return name == pattern;
    // The pattern's length counts the star, so the star stands for at least one character and
    // prefix and suffix cannot overlap: "*.cfg" (5) refuses ".cfg" (4) but takes "a.cfg". Only the
    // first "*" is a wildcard, and case is kept.
    if (name.size() < pattern.size())
        return false;
    return name.startsWith(pattern.left(star)) && name.endsWith(pattern.mid(star + 1));
}

void ReplaceTextInFile(RuleContext& job, const QString& source, const QString& destination, const QString& search,
                       const QString& replacement)
{
    const QString root = job.BuildRoot();
    const auto src = ConfinePath(job, root, source, PathKind::StrictlyBelow, "TestoDaSost");
    if (!src)
        return;
    if (!QFileInfo(*src).isFile()) {
        RuleErrorNote(job, rsErrReplaceNotFound, root + source);
        return;
    }
    const auto dst = ConfinePath(job, root, destination, PathKind::StrictlyBelow, "TestoDaSost");
    if (!dst)
        return;
    const QString what = AsByteText(ReplaceAllNoCase(search, "-VIRGOLETTE-", "\""));
    const QString with = AsByteText(ReplaceAllNoCase(replacement, "-VIRGOLETTE-", "\""));
    QStringList out;
    for (QString line : ReadTextLines(*src)) {
        line = ReplaceAllNoCase(line, what, with);
        // The search runs case-insensitively before " @crlf " (with its blanks) becomes a newline,
        // so a replacement text can itself bring line breaks.
        out << ReplaceAllNoCase(line, " @crlf ", "\n");
    }
    // The destination's own folder is made when missing (one level); a
    // deeper missing level makes the save fail, which ends the job.
    if (destination.contains('/'))
        QDir().mkdir(QFileInfo(*dst).path());
    SaveTextLines(*dst, out);
    job.Laid(*dst);
}

void ReplaceTextWildcard(RuleContext& job, const QString& sourcePattern, const QString& destination,
                         const QString& search, const QString& replacement)
{
    // A pattern without "/" names no folder, and the rule does nothing, without a message.
    const qsizetype slash = sourcePattern.lastIndexOf('/');
    if (slash < 0)
        return;
    const QString destFolder = destination.left(destination.lastIndexOf('/') + 1);
    const QString srcFolder = sourcePattern.left(slash + 1);
    const QString pattern = sourcePattern.mid(slash + 1);
    const QString root = job.BuildRoot();
    const auto folder = ConfinePath(job, root, srcFolder, PathKind::Any, "TestoDaSost");
    if (!folder)
        return;
    for (const QString& file : ListFilesNoLinks(*folder)) {
        const QString name = file.mid(file.lastIndexOf('/') + 1);
        if (!MatchSingleStar(name, pattern))
            continue;
        const QString relative = file.mid(root.size());
        if (const auto text = FormatResStrict(rsmodifyingfile, "%s %s", {relative, name}))
            job.RaiseStatus(" " + *text);
        ReplaceTextInFile(job, relative, destFolder + name, search, replacement);
    }
}

void AppendText(RuleContext& job, const QString& fileIn, int lineNumber, const QString& text)
{
    const QString file = NormalisePath(fileIn);
    const QStringList inserts = SplitRuleValue(ReplaceAllNoCase(AsByteText(text), "@crlf", "|"));
    const auto path = ConfinePath(job, job.BuildRoot(), file, PathKind::StrictlyBelow, "AggiungiTesto");
    if (!path)
        return;
    if (!QFileInfo(*path).isFile()) {
        SaveTextLines(*path, inserts);
        job.Laid(*path);
        return;
    }
    const QStringList lines = ReadTextLines(*path);
    QStringList out;
    // lineNumber counts from 1 and the inserts go before that line: lines a,b,c with 2 give a,
    // inserts, b, c. A number past the last line appends them; one below 1 inserts nothing.
    for (int i = 0; i < lines.size(); ++i) {
        if (i + 1 == lineNumber)
            out << inserts;
        out << lines[i];
    }
    if (lineNumber > lines.size())
        out << inserts;
    SaveTextLines(*path, out);
    job.Laid(*path);
}

void WriteIniText(RuleContext& job, const QString& file, const QString& sectionIn, const QString& keyIn,
                  const QString& valueIn)
{
    const auto path = ConfinePath(job, job.BuildRoot(), file, PathKind::StrictlyBelow, "ScriviIni");
    if (!path)
        return;
    const QString section = AsByteText(sectionIn), key = AsByteText(keyIn), value = AsByteText(valueIn);
    const QString keyLine = key + "=" + value;
    if (!QFileInfo(*path).isFile()) {
        SaveTextLines(*path, {"[" + section + "]", keyLine});
        job.Laid(*path);
        return;
    }
    QStringList out;
    bool inside = false, written = false;
    for (QString line : ReadTextLines(*path)) {
        QString name;
        if (IsSectionLine(line, name)) {
            if (name != section) {
                // Leaving the wanted section without meeting the key puts the key line at that
                // section's end, before the next header: [a] x=1 [b] with key y gives [a] x=1 y=v
                // [b].
                if (inside && !written) {
                    out << keyLine;
                    written = true;
                }
                inside = false;
            } else {
                inside = true;
            }
        }
        if (inside && IsKeyLine(line, key)) {
            line = keyLine;
            written = true;
        }
        out << line;
    }
    // When the file ended inside the section the key line closes it; otherwise a new section is
    // appended.
    if (!written) {
        if (!inside)
            out << "[" + section + "]";
        out << keyLine;
    }
    SaveTextLines(*path, out);
    job.Laid(*path);
}

void DeleteIniText(RuleContext& job, const QString& file, const QString& sectionIn, const QString& keyIn)
{
    const QString root = job.BuildRoot();
    const auto path = ConfinePath(job, root, file, PathKind::StrictlyBelow, "DeleteINI");
    if (!path)
        return;
    if (!QFileInfo(*path).isFile()) {
        RuleErrorNote(job, rsErrDeleteIniNotFound, root + file);
        return;
    }
    const QString section = AsByteText(sectionIn), key = AsByteText(keyIn);
    QStringList out;
    bool inside = false;
    for (QString line : ReadTextLines(*path)) {
        QString name;
        if (IsSectionLine(line, name))
            inside = name == section;
        else if (inside && IsKeyLine(line, key))
            line.clear();
        out << line;
    }
    SaveTextLines(*path, out);
    job.Laid(*path);
}
