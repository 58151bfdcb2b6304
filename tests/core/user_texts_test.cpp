// What the program tells the user goes through the message tables: a
// sentence written straight into a message box, a report line, a status
// panel, a job's error or a running job's name would stay English in every
// language. The sources are read as they stand; a caption set on a widget is
// translated by the window's caption tables only when it is one of their
// English texts, so such a caption must be a message of the template.
#include "core/po_file.h"
#include "testutil.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The source without its comments; strings and line breaks kept.
QString WithoutComments(const QString& code)
{
    QString out;
    out.reserve(code.size());
    enum { Code, String, Char, Line, Block } state = Code;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
        switch (state) {
        case Code:
            if (c == '/' && next == '/') {
                state = Line;
                ++i;
                continue;
            }
            if (c == '/' && next == '*') {
                state = Block;
                ++i;
                continue;
            }
            if (c == '"')
                state = String;
            else if (c == '\'')
                state = Char;
            out += c;
            break;
        case String:
        case Char:
            out += c;
            if (c == '\\') {
                out += next;
                ++i;
            } else if ((state == String && c == '"') || (state == Char && c == '\'')) {
                state = Code;
            }
            break;
        case Line:
            if (c == '\n') {
                state = Code;
                out += c;
            }
            break;
        case Block:
            if (c == '\n')
                out += c;
            if (c == '*' && next == '/') {
                state = Code;
                ++i;
            }
            break;
        }
    }
    return out;
}

struct Found {
    QString where; // file:line
    QString text;
};

// The places a text reaches the user from, and the words that make a literal
// a sentence rather than a key, a path or a format.
// A Said is made with braces as well as with parentheses, also as a named
// value ("Said line{...}").
const QRegularExpression kMessageSink(QStringLiteral(
    "\\b(message|confirm|askText|chooseFolder|AddReportLine|AddReportText|SetPanel|SetStatusPanelText|SetStatusText|"
    "SetCaption|RaiseReport|RaiseStatus|RaisePanel|DoReport|DoStatus|DoPanel|SyncReport|Tell|reportLine|memoLine|panel|"
    "failure|Report|SetRunningJob|statusPanel|Panel1|Said|RuleFault|RuleStopped|UninstallFault)\\s*\\(|\\bSaid(\\s+\\w+"
    ")?"
    "\\s*\\{|(\\.error|\\*why|\\.why|\\.note|\\.warning|\\.title)\\s*=[^=]"));
const QRegularExpression kCaptionSink(QStringLiteral(
    "\\b(setText|setToolTip|setPlaceholderText|setWindowTitle|setTitle|addTab|setTabText|addItem)\\s*\\("));
const QRegularExpression kLiteral(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
const QRegularExpression kSentence(QStringLiteral("[A-Za-z]{2,}[,:!.]? [a-z]{2,}|^ ?[a-z]{3,}[ :]|[A-Za-z]{3,}[!:]$"));

// Sentences that stay as they are, and why.
const QSet<QString> kAllowed = {
    // The day log of a run without a window: what a question was answered.
    QStringLiteral("  - answered no (no window)"),
    QStringLiteral("  - cancelled (no window)"),
    // Folder titles used only when a translation's placeholders no longer
    // match; the shipped translations are checked to match.
    QStringLiteral("Choose ISO Folder"),
    QStringLiteral("Choose temporary folder"),
    // A value: the drive folder an entry's files are moved from and to.
    QStringLiteral("sources -> "),
};

void Scan(const QString& file, const QString& code, const QRegularExpression& sink, QList<Found>& out)
{
    for (auto m = sink.globalMatch(code); m.hasNext();) {
        const auto call = m.next();
        const qsizetype end = code.indexOf(';', call.capturedEnd());
        const QString statement = code.mid(call.capturedStart(), end < 0 ? -1 : end - call.capturedStart());
        const int line = int(code.left(call.capturedStart()).count('\n')) + 1;
        for (auto l = kLiteral.globalMatch(statement); l.hasNext();) {
            const auto literal = l.next();
            // The day log keeps its English words.
            if (statement.left(literal.capturedStart())
                    .contains(QRegularExpression(QStringLiteral("\\bLog(Line|Critical)\\s*\\("))))
                continue;
            const QString text = literal.captured(1);
            if (kSentence.match(text).hasMatch() && !kAllowed.contains(text))
                out << Found{file + ":" + QString::number(line), text};
        }
    }
}

// Where the block that holds pos ends (the end of the code at the top level);
// braces inside strings and characters do not count.
qsizetype ScopeEnd(const QString& code, qsizetype pos)
{
    int depth = 0;
    for (qsizetype i = pos; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == '"' || c == '\'') {
            for (++i; i < code.size() && code[i] != c; ++i)
                if (code[i] == '\\')
                    ++i;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth < 0) {
            return i;
        }
    }
    return code.size();
}

// A sentence put in a variable first and shown through it later in the same
// block: "const QString line = \"...\" + x; ... RaiseReport(line);", a
// Said (a line in two languages) as well.
void ScanVariables(const QString& file, const QString& code, QList<Found>& out)
{
    static const QRegularExpression assignment(
        QStringLiteral("\\b(?:QString|Said)\\s+(\\w+)\\s*=(?!=)|\\b(\\w+)\\s*\\+="));
    static const QRegularExpression dayLog(QStringLiteral("\\bLog(Line|Critical)\\s*\\("));
    // The English words a table message falls back on when its translation
    // lost a placeholder (Strict(rs, format, args, english)).
    static const QRegularExpression fallback(QStringLiteral("\\bStrict\\s*\\("));
    for (auto m = assignment.globalMatch(code); m.hasNext();) {
        const auto a = m.next();
        const QString name = a.captured(1).isEmpty() ? a.captured(2) : a.captured(1);
        qsizetype end = code.indexOf(';', a.capturedEnd());
        if (end < 0)
            end = code.size();
        const QString value = code.mid(a.capturedEnd(), end - a.capturedEnd());
        if (value.contains(fallback))
            continue;
        QStringList sentences;
        for (auto l = kLiteral.globalMatch(value); l.hasNext();) {
            const auto literal = l.next();
            const QString text = literal.captured(1);
            if (!value.left(literal.capturedStart()).contains(dayLog) && kSentence.match(text).hasMatch() &&
                !kAllowed.contains(text))
                sentences << text;
        }
        if (sentences.isEmpty())
            continue;
        const QRegularExpression used("\\b" + name + "\\b");
        const qsizetype scopeEnd = ScopeEnd(code, end);
        for (auto s = kMessageSink.globalMatch(code, end); s.hasNext();) {
            const auto call = s.next();
            if (call.capturedStart() >= scopeEnd)
                break;
            const qsizetype close = code.indexOf(';', call.capturedEnd());
            const QString statement = code.mid(call.capturedStart(),
                                               (close < 0 ? code.size() : close) - call.capturedStart());
            if (!statement.contains(used))
                continue;
            const int line = int(code.left(a.capturedStart()).count('\n')) + 1;
            for (const QString& text : sentences)
                out << Found{file + ":" + QString::number(line), text};
            break;
        }
    }
}

TEST(UserTexts, NoSentenceReachesTheUserWithoutTheMessageTables)
{
    QSet<QString> english;
    for (const PoEntry& e : ReadPoFile(AssembledProgramFolder() + "/languages/velko.en.po").entries)
        english << e.id;
    ASSERT_FALSE(english.isEmpty());

    QList<Found> messages, captions;
    int files = 0;
    for (QDirIterator it(SourceDir() + "/src", {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString code = WithoutComments(QString::fromUtf8(f.readAll()));
        const QString file = path.mid(SourceDir().size() + 1);
        Scan(file, code, kMessageSink, messages);
        ScanVariables(file, code, messages);
        Scan(file, code, kCaptionSink, captions);
        ++files;
    }
    EXPECT_GT(files, 100);

    QStringList bare;
    for (const Found& f : messages)
        bare << f.where + ": \"" + f.text + "\"";
    EXPECT_TRUE(bare.isEmpty()) << "English shown without a message of the tables:\n" << bare.join('\n').toStdString();
    QStringList unknown;
    for (const Found& f : captions)
        if (!english.contains(f.text))
            unknown << f.where + ": \"" + f.text + "\"";
    EXPECT_TRUE(unknown.isEmpty()) << "captions that no caption table translates:\n"
                                   << unknown.join('\n').toStdString();
}

// The scan itself: it finds a sentence in each kind of place (a Said made
// of one text and a rule's fault among them), and lets through what goes
// through the tables, the day log and comments.
TEST(UserTexts, TheScanFindsSentencesAndLetsTheTablesThrough)
{
    const QString code = WithoutComments(
        QStringLiteral("ui.message(Tr(rsinfotitlebox), \"No drive to test\", Severity::Error);\n"
                       "out.error = QStringLiteral(\"The USB test was cancelled: %1 is still mounted\").arg(d);\n"
                       "AddReportLine(FormatRes(rsbuildfailedline, \"%s\", {reason}));\n"
                       "Tell(report, FormatRes(rsintentleft, \"%s\", {why}));\n"
                       "LogLine(\"The build failed: \" + reason);\n"
                       "// AddReportLine(\"a comment says this\");\n"
                       "SetPanel(1, QStringLiteral(\"USB\"));\n"
                       "window_.SetRunningJob(QStringLiteral(\"The uninstall\"), [] {});\n"
                       "if (bad) {\n"
                       "    const QString line = \"Link from \" + archive + \" leads out of its folder\";\n"
                       "    LogLine(line);\n"
                       "    job.RaiseReport(line);\n"
                       "}\n"
                       "if (late) {\n"
                       "    QString why = QStringLiteral(\"it is not XML\");\n"
                       "    LogLine(\"The list: \" + why);\n"
                       "}\n"
                       "RaiseReport(why);\n"
                       "QString text = Strict(rsaskdl, \"%s\", {name}, \"Do you want to download \" + name);\n"
                       "text += \" {and more}\";\n"
                       "Report(text);\n"
                       "return FailEntry(ctx, rec, Said(\"No space left on \" + root));\n"
                       "throw RuleFault(\"Cannot create the folder \" + folder.toStdString());\n"
                       "return Said(QStringLiteral(\"/dev/\") + dev);\n"
                       "report(Said{\"The copy stopped at \" + file});\n"
                       "const Said why{QStringLiteral(\"the disk is full\")};\n"
                       "const Said path{QStringLiteral(\"/dev/\") + dev};\n"
                       "Said Reason(const QString& text) { return Said(text); }\n"));
    QList<Found> found;
    Scan(QStringLiteral("t.cpp"), code, kMessageSink, found);
    ScanVariables(QStringLiteral("t.cpp"), code, found);
    QStringList texts;
    for (const Found& f : found)
        texts << f.where + " " + f.text;
    EXPECT_EQ(texts,
              QStringList({QStringLiteral("t.cpp:1 No drive to test"),
                           QStringLiteral("t.cpp:2 The USB test was cancelled: %1 is still mounted"),
                           QStringLiteral("t.cpp:8 The uninstall"), QStringLiteral("t.cpp:22 No space left on "),
                           QStringLiteral("t.cpp:23 Cannot create the folder "),
                           QStringLiteral("t.cpp:25 The copy stopped at "), QStringLiteral("t.cpp:26 the disk is full"),
                           QStringLiteral("t.cpp:10 Link from "), QStringLiteral("t.cpp:10  leads out of its folder"),
                           QStringLiteral("t.cpp:20  {and more}")}));
}

} // namespace
