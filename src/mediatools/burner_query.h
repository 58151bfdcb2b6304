#pragma once
#include "mediatools/burner_parse.h"

#include <QString>
#include <QStringList>

struct ProgramContext;

// The one tool value every burner step runs: a system program and the
// arguments that lead every call. The program sets it once; tests add
// "--allow_emulated_drives" to burn to files.
struct BurnerTool {
    QString program = QStringLiteral("cdrskin");
    QStringList leading;

    // Emulated drives (dev=stdio:FILE) are allowed.
    bool Emulated() const { return leading.contains(QStringLiteral("--allow_emulated_drives")); }
    QStringList Args(const QStringList& rest) const { return leading + rest; }
};

// "dev=" and the address, always one argument: the tool takes no "dev= X".
QString DeviceArgument(const QString& device);

// What one run of the query chain found and said. The chain: the search
// scans for the writer's address, checks the drive and reads the disc; the
// media query starts at the disc; a blank disc has its write speeds read.
struct BurnerQueryResult {
    bool search = false;      // began with a scan (the report memo starts afresh)
    bool toolMissing = false; // the system has no burner tool
    BurnerScan scan;
    QString device; // the address the chain worked on
    bool driveChecked = false;
    BurnerDriveCheck drive;
    bool mediaRead = false;
    BurnerMedia media;
    bool speedsRead = false; // the disc was blank and its speeds were asked
    QStringList speeds;      // "40 X", ... or the one item "Auto"
    bool refused = false;    // the speeds needed the password and none was given
    QStringList report;      // additions to the report memo, in order
};

// The whole chain, from the scan. Runs the tools; call it off the GUI thread
// (the password box, when the speeds need it, is shown on the GUI thread).
BurnerQueryResult SearchBurner(const ProgramContext& ctx, const BurnerTool& tool);
// The chain from the disc on, for a known address.
BurnerQueryResult QueryBurnerMedia(const ProgramContext& ctx, const BurnerTool& tool, const QString& device);
