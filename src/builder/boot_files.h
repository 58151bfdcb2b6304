#pragma once
// The boot files every drive or image starts from, laid into the build root
// out of the payload archive VELKO_1 before any entry is installed: the UEFI
// trees (or the GRUB4DOS files), the isolinux/syslinux files, and the UEFI
// loader chosen in the settings with its marker file.
#include "builder/build_steps.h"
#include "core/messages.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <future>
#include <optional>
#include <stdexcept>

namespace bootfiles {

struct BootFilesJob {
    QString ProgramFolder; // the program folder, where VELKO_1, 7z and CFG lie
    QString SevenZip;      // the 7z to run; empty: ProgramFolder + "/7z"
    QString BuildRoot;     // ends with "/"
    bool EfiMenu = false;
    QString FileSystem; // target partition type; "NTFS" gets no UEFI trees
    bool DirectExtraction = false;
    StepEvents Events;
};

// The loader named by [Settings] UEFI of CFG/VELKO.ini ("" when the file or
// key is missing).
QString ReadUefiChoice(const QString& appDir);

// The payload member the chosen loader becomes efi/boot/bootx64.efi from
// ("" for no loader: an empty or unknown choice).
QString UefiLoaderMember(const QString& choice, bool directExtraction);

inline constexpr ResString rsuefiloadermissing{
    "rsuefiloadermissing",
    "The UEFI loader chosen in the settings (%s) is not in the payload %s (%s is missing): the build is not started "
    "and nothing is written. Choose GRUB2 or rEFInd in the UEFI menu."};
// Why the boot files were not laid whole (error.log and the day log).
inline constexpr ResString rsuefiloaderlinked{"rsuefiloaderlinked",
                                              "UEFI loader not installed: %s is reached through a link"};
inline constexpr ResString rsbootfilesnotcopied{"rsbootfilesnotcopied", "%s not copied from %s to %s"};
inline constexpr ResString rsbootfilesnotcopiedwhy{"rsbootfilesnotcopiedwhy", "%s not copied from %s to %s: %s"};

// Before a build writes anything: empty when the loader the settings name
// for an EFI build is in the payload (or none is named), else the line
// that says which is missing. The payload's list is read with 7z.
Said MissingUefiLoader(const QString& appDir, const QString& sevenZip, bool directExtraction);

// The whole boot-file stage; false when a part of it could not be laid
// (why: the first reason), which fails the build.
bool LayBootFiles(const BootFilesJob& job, Said* why = nullptr);

// The boot-file stage on a thread of its own, beside the first entry's
// extraction: its report lines are raised at once, in their order; a 7z run
// may go ahead into a folder whose first name below the build root is none
// the stage lays there (compared as FAT compares names); everything else
// waits for the stage to end (Finish). The destructor waits too.
class BootFilesBeside {
public:
    explicit BootFilesBeside(const BootFilesJob& job);
    ~BootFilesBeside();
    BootFilesBeside(const BootFilesBeside&) = delete;
    BootFilesBeside& operator=(const BootFilesBeside&) = delete;

    // Whether a run writing below folder cannot meet what the stage lays.
    bool Apart(const QString& folder) const;
    // Waits for the stage; false when a part of it could not be laid (why:
    // the first reason). Later calls give the same answer.
    bool Finish(Said* why = nullptr);
    // Once, after Finish: what the stage stands for in the build root now,
    // relative, folders with a trailing "/".
    QStringList TakeLaid();

private:
    struct Result {
        bool ok = false;
        Said why;
        std::optional<QStringList> laid; // listed by the stage itself
    };
    BootFilesJob job_;
    std::optional<QSet<QString>> names_; // see PrepareStages
    std::future<Result> running_;
    bool done_ = false, ok_ = false, laidTaken_ = false;
    Said why_;
    std::optional<QStringList> laid_;
};

// A boot-file stage that failed, found by a rule that had to wait for it;
// what() says it in the language, Why() also in English.
class BootFilesFault : public std::exception {
public:
    explicit BootFilesFault(Said why) : why_(std::move(why)), text_(why_.shown.toStdString()) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const Said& Why() const { return why_; }

private:
    Said why_;
    std::string text_;
};

// The UEFI loader steps alone (shell files to the root, loader by choice,
// marker file), for a tree that already holds the efi folder.
void InstallUefiLoader(const QString& buildRoot, const QString& choice, bool directExtraction);

} // namespace bootfiles
