/*
 * Holds the download messages as compile-time ResString constants, each pairing a lookup key
 * spelled like its variable with English text. Where a text has %s placeholders, FormatRes or Say
 * fill them in order from a pattern naming as many %s as the text holds, plus a list of values.
 * Being inline constexpr in a header, each constant stays one definition across every file that
 * includes it.
 */
#pragma once
#include "core/drive_messages.h"
#include "core/messages.h"

// The messages of the download queue, its workers and the link checks.
inline constexpr ResString rsonlyweblinks{"rsonlyweblinks", "Only http and https links can be downloaded: %s"};
inline constexpr ResString rsnofileinlink{"rsnofileinlink", "The link %s names no file to download"};
// Fetch fills this with the full ".temp" path when a link or non-file stands there. RunWget fills
// it the same way when the file cannot be held or is no longer at that name.
inline constexpr ResString rsnotadownloadfile{"rsnotadownloadfile", "%s is in the way: it is no file of a download"};
inline constexpr ResString rsnointernet{"rsnointernet", "Connection absent or limited!"};
inline constexpr ResString rsmissinglink{"rsmissinglink", "Missing link"};
inline constexpr ResString rsmissinglinkmes{"rsmissinglinkmes",
                                            "Download link missing. Do you want to access the %s page?"};
inline constexpr ResString rsthiscannotbeanerror{
    "rsthiscannotbeanerror", "Missing link isn't an error becouse some ISO aren't directly downloadable!"};
inline constexpr ResString rsstart{"rsstart", "START"};
inline constexpr ResString rspause{"rspause", "PAUSE"};
inline constexpr ResString rsstopdown{"rsstopdown", "Stop download of %s"};
inline constexpr ResString rsremovedla{"rsremovedla", "Do you want remove %s from download list?"};
inline constexpr ResString rsaskdl2{"rsaskdl2", "Download"};
inline constexpr ResString rsexistingfile{
    "rsexistingfile", "The file you are going to download has the same size of the current file. Continue?"};
inline constexpr ResString rswaitamoment{"rswaitamoment", "Wait a moment..."};
inline constexpr ResString rsaskdl{"rsaskdl", "Do you want to download %s (%s)?"};
inline constexpr ResString rsrememberdownload{
    "rsrememberdownload", "Remember that you have to start the download pressing the relative button at the top left "
                          "or going in the dedicated section."};
inline constexpr ResString rsunknownsize{"rsunknownsize", "Unknown Size"};
inline constexpr ResString rsadddllists{"rsadddllists", "%s add to download list"};
inline constexpr ResString rsadddllist{"rsadddllist", "Add to download list"};
inline constexpr ResString rsfilenotfound{"rsfilenotfound", "%s not found"};
inline constexpr ResString rstestlinkok{"rstestlinkok", "The file of %s is on-line"};
inline constexpr ResString rstestlinkko{"rstestlinkko", "The file of %s is off-line"};
// Reported with the job's name before the loop that runs wget.
inline constexpr ResString rsstartdownload{"rsstartdownload", "Start download of %s..."};
// Takes the file name, then the job's name. It is reported only after wget exits 0 and the ".temp"
// is a regular file, just before Finish.
inline constexpr ResString rsdownloaded{"rsdownloaded", "%s of %s downloaded correctly! Adding file to software..."};
inline constexpr ResString rsdownloadedandadded{"rsdownloadedandadded", "%s added to %s!"};
inline constexpr ResString rserrordown{"rserrordown", "Download of %s terminate with error!"};
inline constexpr ResString rsfilenotdown{"rsfilenotdown", "%s not downloaded"};
inline constexpr ResString rsfilecorrupted{"rsfilecorrupted", "File %s corrupted"};
inline constexpr ResString rsfilecorrupted2{"rsfilecorrupted2", "File %s corrupted. Restart the download?"};
inline constexpr ResString rssavedownload{"rssavedownload", "Save download list"};
inline constexpr ResString rsloadselected{"rsloadselected", "Load Selected Images"};
// Takes the file name, then the change text from RemoteFileChange. Fetch reports it before
// removing the ".temp" and its record.
inline constexpr ResString
    rsfilechanged{"rsfilechanged", "%s changed on the server since its download began (%s): the download starts over"};
inline constexpr ResString rsunpackchanged{
    "rsunpackchanged", "The folder %s was unpacked in was changed by someone else: nothing of it was used"};
// PutInPlace fills this with the wanted name, then the free name it used, for example "tool.iso"
// and "tool (2).iso".
inline constexpr ResString rsfileintheway{
    "rsfileintheway", "A folder or link named %s is in the way in the ISO folder: the file is kept as %s"};
// Takes the member name, the ISO folder and the shown system error.
inline constexpr ResString rsmembernotwritten{"rsmembernotwritten", "%s could not be written in %s: %s"};
// Takes the wanted name, the shown reason and the temporary name the whole copy stays under.
inline constexpr ResString rskeptundertempname{
    "rskeptundertempname", "%s could not be given its name in the ISO folder (%s): it is kept whole there as %s"};
// Filled through Say with the program folder, so Unpack can report the shown text and log the
// English one.
inline constexpr ResString rsownersnotshown{
    "rsownersnotshown", "Nothing was unpacked in %s: this share shows every file as another user's, so no folder "
                        "there can be told for the program's own"};
