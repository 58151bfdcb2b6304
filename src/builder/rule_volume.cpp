/*
 * Edits boot configuration files below the build root and runs helper tools from the program's
 * tools folder. ChangeVolumLabel swaps a label on "append" lines and keeps the old one in
 * job.OldVolumeLabel, which ReplaceSearchVolume later replaces on "linux" and "search" lines, so
 * that rule changes nothing until a label change has run. TakeBcdValue and ExtractGuid fill
 * job.ValoreDevice and job.ValoreIdentifier, which PrepareRule puts into EseguiBatch command
 * lines; RunBatch calls ExtractGuid itself after a bcdedit "/copy".
 */
#include "builder/rule_messages.h"
#include "builder/rules.h"
#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
// Raised as a RuleFault when a bcdedit switch is the first word, with no store file named before
// it.
constexpr ResString rsnostorebefore{"rsnostorebefore", "EseguiBatch: \"%s\" has no store before %s"};
constexpr ResString rscannotrunbatch{"rscannotrunbatch", "EseguiBatch: cannot run %s (%s)"};

void WaitWhileOpen(RuleContext& job, const QString& path)
{
    // Polls every 100 ms, returning at once when lsof no longer reports the file open or the job
    // stops.
    while (!job.Stopped() && FileInUseByLsof(path))
        QThread::msleep(100);
}

// The text between the last "{" and the last "}" of a line, both at the
// given position or later; empty when there is none.
QString BraceValue(const QString& line, qsizetype from)
{
    // Uses the last "{" and the last "}": "{a} {b}" gives "b"; a "}" before the last "{", or
    // either brace before from, gives empty.
    const qsizetype open = line.lastIndexOf('{');
    const qsizetype close = line.lastIndexOf('}');
    if (open < from || close < from || close <= open)
        return {};
    return line.mid(open + 1, close - open - 1);
}
} // namespace

void ChangeVolumLabel(RuleContext& job, const QString& file, const QString& keyIn, const QString& newValueIn)
{
    LogLine("ChangeVolumLabel \\" + file + " " + keyIn + " " + newValueIn);
    const QString root = job.BuildRoot();
    const auto path = ConfinePath(job, root, file, PathKind::StrictlyBelow, "CercaVolume");
    if (!path)
        return;
    if (!QFileInfo(*path).isFile()) {
        RuleErrorNote(job, rsErrChangeLabelNotFound, root + file);
        return;
    }
    const QString key = AsByteText(keyIn), newValue = AsByteText(newValueIn);
    QStringList out;
    for (const QString& line : ReadTextLines(*path)) {
        QStringList tokens = SplitWords(line);
        // Only lines of more than two words whose first word contains "append" in any case are
        // touched; every other line is kept as it was.
        if (tokens.size() <= 2 || !tokens[0].toLower().contains("append")) {
            out << line;
            continue;
        }
        for (QString& t : tokens) {
            // The key matches as a word prefix with case kept: key "LABEL=" and word "LABEL=OLD"
            // store "OLD" and become "LABEL=NEW". With several matches, here or in later files,
            // the last one stays in OldVolumeLabel.
            if (!key.isEmpty() && t.startsWith(key)) {
                job.OldVolumeLabel = t.mid(key.size());
                t = key + newValue;
            }
        }
        // A touched line becomes two blanks then each word followed by one blank, so its spacing
        // changes even when no word matched.
        QString rebuilt = "  ";
        for (const QString& t : tokens)
            rebuilt += t + " ";
        out << rebuilt;
    }
    SaveTextLines(*path, out);
    job.Laid(*path);
}

void ChangeVolumeLabelWildcard(RuleContext& job, const QString& pattern, const QString& key, const QString& newValue)
{
    const QString root = job.BuildRoot();
    // A pattern without "/" gives slash -1: an empty folder part and the whole pattern as the
    // name.
    const qsizetype slash = pattern.lastIndexOf('/');
    const QString folder = pattern.left(slash + 1);
    const QString namePattern = pattern.mid(slash + 1);
    const auto base = ConfinePath(job, root, folder, PathKind::Any, "CercaVolume");
    if (!base)
        return;
    for (const QString& file : ListFilesNoLinks(*base)) {
        const QString name = file.mid(file.lastIndexOf('/') + 1);
        if (!MatchSingleStar(name, namePattern))
            continue;
        if (const auto text = FormatResStrict(rschanginglabel, "%s", {file}))
            job.RaiseStatus(" " + *text);
        ChangeVolumLabel(job, file.mid(root.size()), key, newValue);
    }
}

void ReplaceSearchVolume(RuleContext& job, const QString& file, const QString& newLabel)
{
    const QString root = job.BuildRoot();
    const auto path = ConfinePath(job, root, file, PathKind::StrictlyBelow, "SostituisciVolume");
    if (!path)
        return;
    if (!QFileInfo(*path).isFile()) {
        RuleErrorNote(job, rsErrChangeLabelNotFound, root + file);
        return;
    }
    const QString label = AsByteText(newLabel);
    QStringList out;
    for (QString line : ReadTextLines(*path)) {
        const QStringList tokens = SplitWords(line);
        const QString first = tokens.isEmpty() ? QString() : tokens[0].trimmed();
        // Only lines whose first word is exactly "linux" or "search" change; with no old label
        // recorded the file is saved unchanged.
        if ((first == "linux" || first == "search") && !job.OldVolumeLabel.isEmpty())
            line = ReplaceAllNoCase(line, job.OldVolumeLabel, label);
        out << line;
    }
    SaveTextLines(*path, out);
    job.Laid(*path);
}

void CopyUuidFromFile(RuleContext& job, const QString& origin, const QString& destination)
{
    const QString root = job.BuildRoot();
    const auto from = ConfinePath(job, root, origin, PathKind::StrictlyBelow, "CopyIDFromFile");
    if (!from)
        return;
    QString token;
    if (QFileInfo(*from).isFile()) {
        LogLine("Found file origin= " + origin);
        for (const QString& line : ReadTextLines(*from)) {
            const qsizetype at = line.indexOf("UUID=", 0, Qt::CaseInsensitive);
            if (at < 0)
                continue;
            const QString rest = line.mid(at);
            const qsizetype blank = rest.indexOf(' ');
            if (blank < 0)
                continue;
            // The token runs from "UUID=" through the first blank after it, blank included:
            // "root=UUID=1234-ABCD ro" gives "UUID=1234-ABCD ". A line ending right after the
            // value has no blank and is skipped.
            token = rest.left(blank + 1);
            LogLine("found UUID= " + token);
            break;
        }
    }
    // A missing origin file or no token leaves the destination untouched, without a message.
    if (token.isEmpty())
        return;
    const auto to = ConfinePath(job, root, destination, PathKind::StrictlyBelow, "CopyIDFromFile");
    if (!to)
        return;
    if (!QFileInfo(*to).isFile()) {
        RuleErrorNote(job, rsErrCopyIdNotFound, root + destination);
        return;
    }
    QStringList out;
    for (const QString& line : ReadTextLines(*to)) {
        QString rebuilt;
        // Every destination line is rebuilt as words each followed by one blank; as the token
        // carries its own blank, a replaced word ends in two.
        for (QString t : SplitWords(line)) {
            if (t.contains("UUIDdaSostituire", Qt::CaseInsensitive)) {
                t = ReplaceAllNoCase(t, "UUIDdaSostituire", token);
                LogLine("Replaced the UUID with " + token);
            }
            rebuilt += t + " ";
        }
        out << rebuilt;
    }
    SaveTextLines(*to, out);
    job.Laid(*to);
}

void TakeBcdValue(RuleContext& job, const QString& file, const QString& key)
{
    const QString root = job.BuildRoot();
    const auto path = ConfinePath(job, root, file, PathKind::StrictlyBelow, "PrendiValore");
    if (!path)
        return;
    if (!QFileInfo(*path).isFile()) {
        RuleErrorNote(job, rsErrTakeValueNotFound, root + file);
        return;
    }
    if (key.isEmpty())
        return;
    for (const QString& line : ReadTextLines(*path)) {
        // The key must start the line, with case kept; the braces must sit at position 5 or later,
        // and a later qualifying line overwrites an earlier one. Only "device" and "identifier"
        // store anything.
        if (!line.startsWith(key))
            continue;
        const QString value = BraceValue(line, 5);
        if (value.isEmpty() || value == "default" || value == "bootmgr")
            continue;
        if (key == "device")
            job.ValoreDevice = value;
        else if (key == "identifier")
            job.ValoreIdentifier = value;
    }
}

void RunBatch(RuleContext& job, const QString& workSubFolder, const QString& tool, const QString& commandLine,
              const QString& outputFileIn)
{
    const QString root = job.BuildRoot();
    // The work folder may be the build root itself; the tool must lie strictly below the tools
    // folder.
    const auto work = ConfinePath(job, root, workSubFolder, PathKind::Any, "EseguiBatch");
    const QString tools = job.AppFolder() + "/tools";
    const auto toolPath = ConfinePath(job, tools, tool, PathKind::StrictlyBelow, "EseguiBatch");
    if (!work || !toolPath)
        return;
    const QString workFolder = *work + "/";
    QDir().mkpath(tools);
    if (!QFileInfo(*toolPath).isFile()) {
        // A missing tool is extracted, without its folder path, from the VELKO_1 archive into the
        // tools folder.
        RunTool(job.SevenZipProgram(), {"e", "-y", "-ssc-", "-o" + tools, "--", job.AppFolder() + "/VELKO_1", tool});
    }
    const QStringList args = SplitWords(commandLine);
    if (args.isEmpty())
        return;
    QString outputFile = outputFileIn;
    // For bcdedit each "/set", "/copy" or "/enum" (any case) names its store in the word before
    // it, and the run waits until that file is no longer open; "/copy" also sends the output to
    // "identifier" for ExtractGuid.
    if (tool == "bcdedit.exe") {
        for (int i = 0; i < args.size(); ++i) {
            const QString sw = args[i].toLower();
            if (sw != "/set" && sw != "/copy" && sw != "/enum")
                continue;
            if (i == 0)
                throw RuleFault(Say(rsnostorebefore, "%s %s", {commandLine, args[i]}));
            WaitWhileOpen(job, workFolder + args[i - 1]);
            if (sw == "/copy")
                outputFile = "identifier";
        }
    }
    if (tool == "gsar.exe")
        WaitWhileOpen(job, workFolder + args.last());

    std::optional<QString> outPath;
    if (!outputFile.isEmpty()) {
        outPath = ConfinePath(job, workFolder, outputFile, PathKind::StrictlyBelow, "EseguiBatch");
        if (!outPath)
            return;
        // The output file is created empty first, so it exists even when the program does not
        // start.
        SaveTextLines(*outPath, {});
        job.Laid(*outPath);
    }
    LogLine("Executing batch with " + tool);
    // The program run is the command line's first word, confined below the tools folder, not the
    // tool argument.
    const auto program = ConfinePath(job, tools, args[0], PathKind::StrictlyBelow, "EseguiBatch");
    if (!program)
        return;
    ProcessRunner p;
    p.SetProgram(*program);
    p.SetArguments(args.mid(1));
    if (!workSubFolder.isEmpty())
        p.SetWorkingDirectory(*work);
    QByteArray output;
    // A failed start is reported without ending the rule, so an output file still gets only a
    // newline.
    if (!p.Start()) {
        // The Windows boot tools do not run on this system by themselves.
        job.Report(Say(rscannotrunbatch, "%s %s", {*program, p.ErrorString()}), ErrorLog::Append);
    } else {
        p.ReadAll([&](const QByteArray& c) { output += c; }, job.ShouldStop);
    }
    if (outPath) {
        if (!SaveFileAtomic(*outPath, output + "\n"))
            throw CannotWrite(*outPath);
        job.Laid(*outPath);
        WaitWhileOpen(job, *outPath);
    }
    LogLine("Batch ended");
    // Reached for an output name "identifier" given directly as well as for a bcdedit "/copy".
    if (outputFile == "identifier")
        ExtractGuid(job, workFolder);
}

void ExtractGuid(RuleContext& job, const QString& workFolder)
{
    const QString path = workFolder + "identifier";
    if (!QFileInfo(path).isFile())
        return;
    for (const QString& line : ReadTextLines(path)) {
        // The first line holding both braces sets the value even when empty: "copied to {abc}."
        // gives "abc". Without the file, job.ValoreIdentifier keeps its old value.
        if (line.contains('{') && line.contains('}')) {
            const QString value = BraceValue(line, 0);
            job.ValoreIdentifier = value;
            break;
        }
    }
    // Removed relative to the build root's handle, never through a link.
    const QString root = job.BuildRoot();
    RemoveBeneath(root, RelativeBeneath(root, path).value_or(QString()), Removing::File);
    job.Cleared(path);
}
