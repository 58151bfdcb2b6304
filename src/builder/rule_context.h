#pragma once
#include "core/confine.h"
#include "core/messages.h"
#include "core/program_context.h"
#include "builder/build_track.h"
#include "core/utils.h" // ListFilesNoLinks, ReplaceAllNoCase, SplitRuleValue

#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

struct DiscImageChecks;  // rules.h: the disc-image checks started ahead
class ExtractAhead;      // extract_ahead.h: the next entry's first 7z run, started early
struct IsoHybridFolders; // rule_isohybrid.cpp: the IsoHybrid rules' work folders
namespace bootfiles {
class BootFilesBeside; // boot_files.h: the boot files laid beside the first entry
}

// What the rule engine needs of a running build job. The build thread
// (CreateTh) derives from it, so the rule primitives can be called from tests
// with a plain RuleContext and a few callbacks instead of a thread and a
// window.
struct RuleEvents {
    std::function<void(const QString&)> Status;     // status line
    std::function<void(const QString&, int)> Panel; // text, panel index
    std::function<void(const QString&)> Report;     // one report line
    std::function<void(qint64)> ItemProgress;
    std::function<void(qint64)> ItemMax;
    std::function<void(qint64)> TotalProgress;
    std::function<void(qint64)> TotalMax;
    std::function<void(qint64)> DirectBytes; // bytes written straight onto the drive
    // Asks the user for the sudo password (on the GUI thread) and hands it to
    // the program's password holder; the worker waits for it.
    std::function<void()> AskPassword;
};

// A fault that ends the job through its final event: a catalog value with
// fewer fields than its rule reads, a folder level that cannot be created, a
// write that failed. The text becomes the job's last report line.
// A message: what() says it in the language, Text() also in English; a text
// alone is the same in every language.
struct RuleFault : SaidFault {
    using SaidFault::SaidFault;
};
// The user stopped the job in the middle of a step (a copy): the step ends
// here, whatever it had half done is undone, and the job takes its error
// ending instead of going on as if the step had finished.
struct RuleStopped : RuleFault {
    using RuleFault::RuleFault;
};

// Whether a line the job says also goes to error.log of the build root.
enum class ErrorLog { Skip, Append };

// What a job's starter decides for the rules: where they build, how.
struct RuleJobFields {
    // Drive and staging folders, both without a trailing "/".
    QString MountPoint;
    QString TempFolder;
    bool DirectExtraction = false;
    QString JobMode;    // "USB" or "ISO"; required (Mode() throws RuleFault without it)
    QString FileSystem; // partition type of the target ("FAT32", "NTFS", ...)
    bool EfiMenu = false;
    bool Persistence = false;
    // USB/RWiso as the job's starter read it; unset: read from VELKO.ini.
    std::optional<bool> RewriteIso;
    bool AlreadyOnUsb = false;
    // Members left out because they are links leading out of their folder;
    // an entry that lost one has not reached the drive or image whole.
    int LinksRefused = 0;
    QString Uuid;
    QString ValoreDevice;
    QString ValoreIdentifier = QStringLiteral("default");
    QString OldVolumeLabel;
};

struct RuleContext : RuleJobFields {
    qint64 ItemDone = 0;
    qint64 ItemSize = 0;
    qint64 TotalDone = 0;
    // The program folder, its 7z, keys and password holder. A copy: the window
    // may change its own while the job runs. Without a program folder
    // AppFolder() throws RuleFault; without a 7z, the one in the folder runs.
    ProgramContext Program;

    RuleEvents Events;
    // Checked between files and while a tool runs; true ends the running step.
    std::function<bool()> ShouldStop;
    // Set while the content build runs: every writer tells it what it put
    // down or took away, so that no one has to list the tree to find out.
    std::shared_ptr<BuildTrack> Track;
    // Set while the content build runs: the disc-image checks of its images,
    // started together before the boot files are laid.
    std::shared_ptr<DiscImageChecks> DiscChecks;
    // Set while the boot files are laid beside the first entry.
    std::shared_ptr<bootfiles::BootFilesBeside> BootFiles;
    // Set while the content build runs: 7z runs that went ahead of their turn.
    std::shared_ptr<ExtractAhead> Ahead;
    // The private folders the IsoHybrid rules bound entries to: they stand
    // while the job holds them, and go, with all they hold, at its end.
    std::shared_ptr<IsoHybridFolders> IsoHybridWork;
    // The first folder of the job a write found full, as the user knows it
    // (the drive's folder, the Temp folder): the job's failure names it.
    mutable QString FullFolder;

    virtual ~RuleContext() = default;

    // The folder every relative rule path is taken below, ending with "/".
    QString BuildRoot() const;
    // The drive's mount folder followed by "/".
    QString DriveRoot() const;
    QString Mode() const;
    QString AppFolder() const;
    QString SevenZipProgram() const;
    bool Stopped() const { return ShouldStop && ShouldStop(); }
    void Laid(const QString& path, bool wholeTree = false) const
    {
        if (Track)
            Track->Laid(path, wholeTree);
    }
    void Cleared(const QString& path) const
    {
        if (Track)
            Track->Cleared(path);
    }
    // Before a step that may meet the boot files while they are still being
    // laid: waits for them, unless the step is a 7z run into folder and
    // folder is apart from them. Throws BootFilesFault when they failed;
    // once they are laid, the build's record counts them as standing.
    void AwaitBootFiles(const QString& folder = {}) const;

    // Event helpers: a missing callback is simply not raised.
    void RaiseStatus(const QString& text) const
    {
        if (Events.Status)
            Events.Status(text);
    }
    void RaisePanel(const QString& text, int panel) const
    {
        if (Events.Panel)
            Events.Panel(text, panel);
    }
    void RaiseReport(const QString& text) const
    {
        if (Events.Report)
            Events.Report(text);
    }
    // A line in the program's own words, every side in one place: the
    // report in the user's language, the day log in English, and with
    // ErrorLog::Append error.log of the build root as the user read it.
    virtual void Report(const Said& line, ErrorLog errorLog = ErrorLog::Skip) const;
    // Notes the folder of the job that holds path as full (the build root
    // when path lies in none of them), unless one was noted before.
    void NoteFull(const QString& path = QString()) const;
    // A line that tells of a full disk (the system's or a tool's words)
    // notes the folder of the job it names last (a write's target comes
    // after its source), else the build root. Report does this for every line.
    void NoteIfFull(const Said& line) const;
    void RaiseItemProgress(qint64 v) const
    {
        if (Events.ItemProgress)
            Events.ItemProgress(v);
    }
    void RaiseItemMax(qint64 v) const
    {
        if (Events.ItemMax)
            Events.ItemMax(v);
    }
    void RaiseTotalProgress(qint64 v) const
    {
        if (Events.TotalProgress)
            Events.TotalProgress(v);
    }
    void RaiseTotalMax(qint64 v) const
    {
        if (Events.TotalMax)
            Events.TotalMax(v);
    }
    void RaiseDirectBytes(qint64 v) const
    {
        if (Events.DirectBytes)
            Events.DirectBytes(v);
    }
};

// ---------------------------------------------------------------------------
// Confinement of the paths that rules name (core/confine.h) with the rule's
// refusal line: a catalog, an update package or a drive's own records must
// never reach files outside the places a rule works in: the build root, the
// drive root, the folder beside an entry's ISO, the program's tools folder.
// Every refusal leaves a line in error.log of the build root and in the day
// log.

// ConfineBelow with the refusal line.
std::optional<QString> ConfinePath(const RuleContext& job, const QString& base, const QString& relative, PathKind kind,
                                   const QString& rule);
// An absolute path that must lie inside one of the given folders.
std::optional<QString> ConfineAbsolute(const RuleContext& job, const QString& path, const QStringList& areas,
                                       PathKind kind, const QString& rule);
// Writes the refusal line (error.log of the build root and the day log).
void ReportRefusedPath(const RuleContext& job, const QString& rule, const QString& path);

// Writes a line to error.log in the build root (the folder is created when
// missing, so that a message is never lost; without a build root it goes to
// the day log, in English).
void RuleErrorLog(const RuleContext& job, const Said& text);
// The line of rs with arg in error.log alone; nothing when the translation
// lost its placeholder.
void RuleErrorNote(const RuleContext& job, const ResString& rs, const QString& arg);
// The same line for an image the build was given (an entry's ISO, an
// archive it names) that is not there: it goes to the report and the day
// log as well, for the user must learn why nothing came of it.
void RuleImageMissing(const RuleContext& job, const ResString& rs, const QString& arg);

// The faults of a file that cannot be read or written, in the language; why
// (the system's reason) may be empty.
RuleFault CannotRead(const QString& path, const QString& why = QString());
RuleFault CannotWrite(const QString& path, const QString& why = QString());
RuleFault CannotRead(const QString& path, const Said& why);
RuleFault CannotWrite(const QString& path, const Said& why);
// Why a file could not be read or written: the file's own words (in the
// window's language where Qt has them), the system's English for the logs.
Said FileFailure(const QFileDevice& file, int savedErrno);

// Text file helpers: lines read as bytes-as-Latin-1 (so that no byte is lost
// whatever the file's encoding), CR of CRLF endings kept out of the lines.
QStringList ReadTextLines(const QString& path);
// Saves lines, each followed by "\n", through a temp file and a rename; a
// failure throws RuleFault and the old file stays.
void SaveTextLines(const QString& path, const QStringList& lines);
