/*
 * Checks every catalog link with wget in spider mode and reports those that do not answer. Run
 * walks the lists in order and sends headings and progress to the sink. For each link,
 * CheckLinkAndReport tries up to twice through SpiderCheckUrl, which has wget write a log under
 * tools/ and judges it with ReadSpiderLog. Broken links go to the memo and to verifica_link.txt,
 * which Run empties first and AppendLinkReport extends line by line.
 */
#include "downloads/link_verifier.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/process.h"
#include "downloads/download_messages.h"
#include "downloads/verify_messages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// Judges line by line, and a later line can change what an earlier one set: "200 OK" gives result
// 1 with an unknown size, and a following "Length: 1234 (1.2K)" clears unknownSize through its
// all-digit word "1234".
SpiderVerdict ReadSpiderLog(const QStringList& lines)
{
    SpiderVerdict v;
    static const QRegularExpression number(QStringLiteral("^\\d+$"));
    auto has = [](const QString& line, const char* text) {
        return line.contains(QLatin1String(text), Qt::CaseInsensitive);
    };
    for (const QString& line : lines) {
        if (has(line, "Length") || has(line, "size") || has(line, "lunghezza") || has(line, "[application") ||
            has(line, "302 Found")) {
            for (const QString& word : line.split(' ', Qt::SkipEmptyParts))
                if (number.match(word).hasMatch()) {
                    v.result = 1;
                    v.unknownSize = false;
                }
            // A "302 Found" line sets result 1 here, so it never reaches the test below with
            // result 0.
            if (has(line, "302 Found"))
                v.result = 1;
        }
        // "Length: unspecified [text/html]" has no all-digit word, so only this test makes it an
        // answer, of unknown size.
        if (v.result == 0 && (has(line, "200 OK") || has(line, "unspecified") || has(line, "302 Found"))) {
            v.result = 1;
            v.unknownSize = true;
        }
    }
    return v;
}

// Only ASCII letters, digits, "_" and "-" are kept: "Ubuntu 22.04 (64-bit)" gives
// "Ubuntu220464-bit".
QString SpiderLogName(const QString& displayName)
{
    QString name;
    for (QChar c : displayName)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    return name.isEmpty() ? QStringLiteral("link") : name;
}

TWget::TWget(const ProgramContext& program, LinkVerifyJob job, LinkVerifySink sink)
    : Job(program), job_(std::move(job)), sink_(std::move(sink))
{}

void TWget::AppendLinkReport(const QString& line)
{
    QFile f(ReportPath(job_.appDir));
    // If the report file cannot be opened, the line is lost without notice.
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((line + "\n").toUtf8());
}

int TWget::SpiderCheckUrl(const QString& link, const QString& displayName, bool* unknownSize)
{
    *unknownSize = false;
    if (job_.wget.isEmpty())
        return -1;
    // Such links count as answering without being checked.
    if (link.contains(QLatin1String("Parted%20Magic%20"), Qt::CaseInsensitive))
        return 1;
    const QString logName = "tools/" + SpiderLogName(displayName) + ".txt";
    const QString log = job_.appDir + "/" + logName;
    QDir().mkpath(job_.appDir + "/tools");
    // An earlier run's log is removed first, so a wget that writes nothing cannot be judged by it.
    RemoveBeneath(job_.appDir, logName, Removing::File);
    ProcessRunner wget;
    wget.SetProgram(job_.wget);
    if (!job_.wgetWorkDir.isEmpty())
        wget.SetWorkingDirectory(job_.wgetWorkDir);
    // The link is one argument, and certificates are checked.
    wget.SetArguments({QStringLiteral("--spider"), QStringLiteral("--tries=1"), "--output-file=" + log, link});
    if (!wget.Start())
        return -1;
    // The output is dropped: with --output-file everything wget prints goes to the log.
    wget.ReadAll([](const QByteArray&) {}, StopTest());
    QFile f(log);
    QStringList lines;
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        lines = QString::fromLocal8Bit(f.readAll()).split('\n');
    f.close();
    SpiderVerdict v = ReadSpiderLog(lines);
    // wget's own verdict counts too: a server error is no answer.
    if (wget.ExitCode() != 0)
        v.result = 0;
    // Only the log of a link that answered is removed; the log of one that did not stays in
    // tools/.
    if (v.result == 1)
        RemoveBeneath(job_.appDir, logName, Removing::File);
    *unknownSize = v.result == 1 && v.unknownSize;
    return v.result;
}

bool TWget::CheckLinkAndReport(const LinkCheckEntry& e)
{
    bool unknown = false;
    int r = SpiderCheckUrl(e.link, e.name, &unknown);
    // A first 0 is tried once more unless a stop was asked, so only a link failing twice is
    // reported.
    if (r == 0 && !StopRequested())
        r = SpiderCheckUrl(e.link, e.name, &unknown);
    if (r == 0) {
        sink_.panel(1, FormatRes(rsbrokenlinkpanel, "%s", {e.name}));
        const QString line = FormatRes(rsbrokenlinkline, "%s %s %s", {e.id, e.name, e.link});
        sink_.memoLine(line);
        sink_.memoLine(QStringLiteral(" "));
        AppendLinkReport(line);
    } else if (r == 1 && unknown) {
        AppendLinkReport(e.name + ": The server return unknown file size --> " + e.link +
                         " <-- it isn't an error due to VELKO");
    }
    // False only when wget is missing or did not start.
    return r != -1;
}

JobResult TWget::Run()
{
    // Emptied first because AppendLinkReport only ever appends.
    RemoveBeneath(job_.appDir, QStringLiteral("verifica_link.txt"), Removing::File);
    sink_.panel(1, Tr(rswaitamoment));
    sink_.memoLine(Tr(rsverifylink));
    sink_.memoLine(QString());
    // No contact address known: the report opens with the first list.
    if (!job_.contactLine.isEmpty()) {
        AppendLinkReport(job_.contactLine);
        AppendLinkReport(QStringLiteral(" "));
        sink_.memoLine(job_.contactLine);
        sink_.memoLine(QString());
    }
    bool go = true;
    bool first = true;
    for (const LinkCheckList& list : job_.lists) {
        if (!list.always && list.entries.isEmpty())
            continue;
        if (!first) {
            AppendLinkReport(QStringLiteral(" "));
            sink_.memoLine(QString());
        }
        const QString heading = FormatRes(rslistcheck, "%s",
                                          {list.title + QString::number(list.entries.size()) + Tr(rslistcheckisos)});
        if (!StopRequested())
            sink_.listText(heading);
        AppendLinkReport(heading);
        sink_.memoLine(heading);
        // Once go is false, later lists get their heading but none of their links is checked.
        if (go) {
            const int count = int(list.entries.size());
            for (int i = 0; i < count && !StopRequested(); ++i) {
                const LinkCheckEntry& e = list.entries[i];
                const QString item = QStringLiteral("%1 / %2 : %3").arg(i + 1).arg(count).arg(e.name);
                sink_.panel(1, " --> " + item);
                sink_.itemText(item);
                if (e.link.isEmpty())
                    continue;
                // Only in the first list shown does a -1 end the checking; a -1 in a later list is
                // passed over.
                if (!CheckLinkAndReport(e) && first) {
                    go = false;
                    break;
                }
            }
        }
        first = false;
    }
    sink_.memoLine(QString());
    sink_.memoLine(Tr(rsfinish));
    sink_.memoLine(QString());
    sink_.memoLine(QString());
    sink_.memoLine(Tr(rsverifylink));
    sink_.memoLine(QString());
    AppendLinkReport(QStringLiteral(" "));
    sink_.panel(1, QString());
    sink_.panel(0, Tr(rsready));
    LogLine(QStringLiteral("Verify all link ended"));
    // Read once so that finished and the job's result agree.
    const bool stopped = StopRequested();
    sink_.finished(stopped);
    return stopped ? JobResult::Stop() : JobResult::Success();
}
