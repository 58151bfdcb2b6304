/*
 * Runs the burner tool to find a writer and describe its disc, gathering flags, parsed values and
 * report lines in one BurnerQueryResult. SearchBurner scans, vets the address, then calls
 * CheckBurner, which always goes on to ReadMediaInfo. QueryBurnerMedia enters at ReadMediaInfo for
 * a given address. Only a disc whose status reads "empty" goes on to ReadBurnSpeeds, the one step
 * run with privileges and so the one needing the sudo password.
 */
#include "mediatools/burner_query.h"

#include "core/listing.h"
#include "core/logs.h"
#include "core/privileged.h"
#include "core/program_context.h"
#include "core/sudo_mount.h"
#include "mediatools/burner_messages.h"

namespace {
QString Output(const ToolResult& r) { return QString::fromLocal8Bit(r.output); }

// A line of the query's report: kept in the day log in English, given back
// in the user's language.
QString Logged(const Said& line)
{
    LogLine(line.english);
    return line.shown;
}

// Declared ahead because CheckBurner calls ReadMediaInfo, which calls ReadBurnSpeeds, before their
// definitions.
void CheckBurner(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q);
void ReadMediaInfo(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q);
void ReadBurnSpeeds(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q);

// The drive's vendor and model; the disc is read whatever it says.
void CheckBurner(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q)
{
    LogLine(QStringLiteral("Verify if there is a burner"));
    const ToolResult r = RunListing(ctx.Machine(), tool.program,
                                    tool.Args({QStringLiteral("-checkdrive"), DeviceArgument(q.device)}));
    // When -checkdrive does not start, it adds no report lines and leaves driveChecked false, but
    // the disc is still read.
    if (r.started) {
        q.driveChecked = true;
        q.drive = ParseDriveCheck(Output(r));
        q.report << Tr(rsburnercheck);
        if (q.drive.writer) {
            LogLine(QStringLiteral("burner found"));
            // Vendor and model as the drive gives them, blanks and all.
            q.report << "\n " + FormatRes(rsburnerfoundin, "%s", {q.device}) + "\n " +
                            FormatRes(rsburnervendor, "%s", {q.drive.vendor}) + "\n " +
                            FormatRes(rsburnermodel, "%s", {q.drive.model}) + "\n";
        } else {
            LogLine(QStringLiteral("burner not found"));
            q.report << "\n " + Tr(rsburnernf) + "\n";
        }
    }
    ReadMediaInfo(ctx, tool, q);
}

void ReadMediaInfo(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q)
{
    LogLine(QStringLiteral("check if it's inserted a writable disk"));
    const ToolResult r = RunListing(ctx.Machine(), tool.program,
                                    tool.Args({QStringLiteral("-media-info"), DeviceArgument(q.device)}));
    if (r.started) {
        q.mediaRead = true;
        q.media = ParseMediaInfo(Output(r));
        q.report << QString() << Tr(rsmediacheck) << QString();
        q.report << q.media.report;
    }
    // This also runs when the media query did not start. The status then stays empty, not "empty",
    // so no speeds are read.
    if (q.media.status == QLatin1String("empty")) {
        LogLine(QStringLiteral("Disk found"));
        ReadBurnSpeeds(ctx, tool, q);
    } else {
        LogLine(QStringLiteral("No disk writable"));
    }
}

// The speeds come from the drive through a privileged run. A blank disc
// whose drive names no speed (an emulated drive, some real ones) is burnt
// at the speed the drive chooses: the one item "Auto".
void ReadBurnSpeeds(const ProgramContext& ctx, const BurnerTool& tool, BurnerQueryResult& q)
{
    // When PrivilegesReady says no, refused is set and speeds stay empty, without even "Auto".
    if (!PrivilegesReady(ctx.Password(), [&ctx] { AskSudoPassword(ctx, false); })) {
        q.refused = true;
        q.report << QString() << " " + Logged(Say(rsspeedsnotread, "%s", {Say(rsnosudopassword)}));
        return;
    }
    const ToolResult r =
        RunPrivileged(ctx.Password(),
                      PrivilegedCommand{tool.program,
                                        tool.Args({QStringLiteral("--list_speeds"), DeviceArgument(q.device)}),
                                        {{QStringLiteral("LC_ALL"), QStringLiteral("C")}},
                                        {}});
    if (!r.started) {
        q.report << QString() << " " + Logged(Say(rsspeedsnotread, "%s", {LastErrorLine(Output(r))}));
        return;
    }
    q.speedsRead = true;
    q.report << QString() << Tr(rsspeedcheck) << QString();
    const QList<BurnerSpeed> speeds = ParseWriteSpeeds(Output(r));
    // The report lists every converted speed, repeats included, while q.speeds keeps each X once.
    // For example, 7056 and 7040 kB/s on CD give two " CD 40 X" report lines but one "40 X" item.
    for (const BurnerSpeed& s : speeds)
        if (const int x = SpeedFactor(s, q.media.mediaClass); x > 0)
            q.report << " " + q.media.mediaClass + " " + QString::number(x) + " X";
    q.speeds = SpeedItems(speeds, q.media.mediaClass);
    if (q.speeds.isEmpty()) {
        q.speeds << Tr(rsburnauto);
        q.report << " " + Tr(rsburnauto);
    }
}
} // namespace

QString DeviceArgument(const QString& device) { return QStringLiteral("dev=") + device; }

BurnerQueryResult SearchBurner(const ProgramContext& ctx, const BurnerTool& tool)
{
    BurnerQueryResult q;
    q.search = true;
    // An empty lookup sets toolMissing and returns before any tool runs, with the report left
    // empty.
    if (SystemTool(tool.program).isEmpty()) {
        q.toolMissing = true;
        LogLine(QStringLiteral("cdrecord not found"));
        LogLine(QStringLiteral("Burner not found"));
        return q;
    }
    LogLine(QStringLiteral("Searching cd reader"));
    const ToolResult r = RunListing(ctx.Machine(), tool.program, tool.Args({QStringLiteral("-scanbus")}));
    if (!r.started) {
        LogLine(QStringLiteral("cdrecord output file not found"));
        LogLine(QStringLiteral("Burner not found"));
        return q;
    }
    q.scan = ParseBurnerScan(Output(r));
    q.report << Tr(rsburnerpresence);
    for (const QString& line : q.scan.lines) {
        q.report << "\n" + line + "\n";
        LogLine(line);
    }
    // Only an address of the scan's own form reaches the tool again.
    if (!q.scan.device.isEmpty() && !BurnerDeviceAllowed(q.scan.device, tool.Emulated())) {
        q.report << "\n " + Logged(Say(rsaddressnotused, "%s", {q.scan.device})) + "\n";
        // Clearing the address makes the next test end the search as not found, after the report
        // has named the rejected address.
        q.scan.device.clear();
    }
    if (q.scan.device.isEmpty()) {
        LogLine(QStringLiteral("Burner not found"));
        return q;
    }
    // Only a vetted scan address becomes q.device, the address every later step passes to the
    // tool.
    q.device = q.scan.device;
    CheckBurner(ctx, tool, q);
    return q;
}

BurnerQueryResult QueryBurnerMedia(const ProgramContext& ctx, const BurnerTool& tool, const QString& device)
{
    BurnerQueryResult q;
    q.device = device;
    // A given address is vetted like a scanned one. When it is refused, device still holds it, but
    // no tool runs and mediaRead stays false.
    if (!BurnerDeviceAllowed(device, tool.Emulated())) {
        q.report << QString() << " " + Logged(Say(rsaddressnotused, "%s", {device}));
        return q;
    }
    ReadMediaInfo(ctx, tool, q);
    return q;
}
