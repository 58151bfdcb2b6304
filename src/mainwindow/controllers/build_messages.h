/*
 * Holds the texts the build commands show as ResString constants. Each constant pairs a lookup
 * key, which is its own identifier spelled the same, with its default English text. Texts holding
 * "%s" are meant to be filled through FormatRes, as the other controllers do with their own
 * ResString constants, and the rest are read through Tr.
 */
#pragma once
#include "core/messages.h"

// The texts of the build front end.
namespace buildfront {
// The text has no placeholder, so it is shown as it stands whenever no drive is ready.
inline constexpr ResString rsnousb{"rsnousb", "No USB ready!\nPlease select your USB unit, or other removable unit, by "
                                              "pressing the relative button (magnifier with USB pendrive icon) at the "
                                              "top right of GUI!"};
// The running jobs by name, as the close question names them.
inline constexpr ResString rsjobusbbuild{"rsjobusbbuild", "The USB build"};
// These job names stand alone as the subject of a sentence, so each starts with "The" and has no
// placeholder.
inline constexpr ResString rsjobisobuild{"rsjobisobuild", "The ISO build"};
inline constexpr ResString rsjobuninstall{"rsjobuninstall", "The uninstall"};
inline constexpr ResString rsjoberase{"rsjoberase", "The disc erase"};
inline constexpr ResString rsjobburn{"rsjobburn", "The disc burn"};
inline constexpr ResString rswarning{"rswarning", "Warning!"};
// The text names no drive or file, so it can be shown as it stands before any build starts.
inline constexpr ResString rsnoclover{
    "rsnoclover",
    "This program's payload has no Clover loader (see the README): a build with Clover chosen stops before it "
    "writes anything. Choose GRUB2 or rEFInd for a drive that starts on UEFI computers."};
// The text says only that the search was skipped, with no placeholder for a reason.
inline constexpr ResString rsusbsearchnopassword{"rsusbsearchnopassword",
                                                 "The drives were not searched: the sudo password was not given"};
inline constexpr ResString rsnoremovableconnected{"rsnoremovableconnected", "No removable device is connected!"};
// The two short space texts carry no sizes, so a caller that shows one must add any numbers
// itself.
inline constexpr ResString rserrorspace{"rserrorspace", "no space"};
inline constexpr ResString rsnospace{"rsnospace", "insufficient space"};
// This variant points the user to direct extraction when the staging copy cannot fit on the
// computer's own disk.
inline constexpr ResString rsnospacepc{"rsnospacepc", "insufficient space in hard disk; use direct extraction!"};
inline constexpr ResString rsoverwriteusb{"rsoverwriteusb", "Do you want to overwrite an old version of VELKO?"};
inline constexpr ResString rscreateusb{"rscreateusb", "Do you want to create USB pen bootable with VELKO?"};
inline constexpr ResString rscreateusb2{"rscreateusb2", "Create USB"};
inline constexpr ResString rswarninghd{"rswarninghd", "WARNING: Do you want write VELKO to a hard disk?"};
// The failed and passed test lines share one "%s", the name of the item tested, so a checker can
// pick either with the same argument.
inline constexpr ResString rschecksofko{"rschecksofko", "Test operation on %s went wrong"};
inline constexpr ResString rschecksofok{"rschecksofok", "Test operation on %s went well"};
// The single "%s" is the thing that could not be created.
inline constexpr ResString rserrorfirew{
    "rserrorfirew", "ERROR: Something is preventing VELKO to create %s. Maybe is the antivirus or a firewall!"};
inline constexpr ResString rscheckcopy{"rscheckcopy", "Check if create, modify, copy files.."};
inline constexpr ResString rscheckko{"rscheckko", "Verification was negative!!"};
inline constexpr ResString rscheckok{"rscheckok", "Verification successful!!"};
inline constexpr ResString
    rswarningcmc{"rswarningcmc", "WARNING: Velko can't execute some operations on files. Something is blocking it!"};
inline constexpr ResString rschangedevice{"rschangedevice", "Change device"};
// This is the body that goes with rschangedevice as its title.
inline constexpr ResString rschangedevice2{"rschangedevice2",
                                           "If you want create another copy, change the device. Continue?"};
inline constexpr ResString rscreateiso{"rscreateiso", "Do you want to create ISO image with VELKO?"};
inline constexpr ResString rscreateiso2{"rscreateiso2", "Create ISO"};
inline constexpr ResString rssavevelkoiso{"rssavevelkoiso", "Save VELKO ISO"};
inline constexpr ResString rserrorbuildiso{"rserrorbuildiso", "Error building ISO"};
// The single "%s" names the kind of output, so one text can serve both the USB and the ISO
// refusals.
inline constexpr ResString rsisonotcompatible{
    "rsisonotcompatible", "This product is not compatible with the creation of a %s and will not be considered"};
// The single "%s" names what is being made.
inline constexpr ResString rsstartvelko{"rsstartvelko", "Starting to make VELKO %s"};
} // namespace buildfront
