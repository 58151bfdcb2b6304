/*
 * Declares the texts of the update exchange, the package import and the update check, each a
 * ResString of a key and its English words. Texts holding %s or %d are filled through Say with a
 * matching format, as update_exchange.cpp does with rsupdateunreachable. Texts that begin in lower
 * case are pieces set into another text's %s or after a member's name, so they read as the end of
 * a sentence.
 */
#pragma once
#include "core/drive_messages.h"
#include "core/messages.h"

// The messages of the update exchange, the package import and the update check.
inline constexpr ResString rscheckingupdates{"rscheckingupdates", "Checking for updates"};
inline constexpr ResString rsdownloadedupdates{"rsdownloadedupdates", "Downloaded updates"};
inline constexpr ResString rsupdatecomplete{"rsupdatecomplete", "VELKO updated!"};
inline constexpr ResString rsnoupdateav{"rsnoupdateav", "No update available"};
inline constexpr ResString rsnewupdate{"rsnewupdate", "Update available"};
// Takes the update's name for its %s; rsnewupdateplain asks the same with no placeholder.
inline constexpr ResString rsnewupdate2{"rsnewupdate2", "Update %s is available. Do you want to download it?"};
inline constexpr ResString rsnewupdateplain{"rsnewupdateplain", "Update is available. Do you want download it?"};
inline constexpr ResString rsupdatezipfilter{"rsupdatezipfilter", "archive file format (*.zip)"};
inline constexpr ResString rsbrokenlinkscontact{"rsbrokenlinkscontact",
                                                "If you find broken links please send us your report by email to %s"};
// Why the update service's reply is not imported.
inline constexpr ResString rsreplyrefused{"rsreplyrefused", "The update service's reply was not imported: %s"};
// This and the three below are what UnpackExchangeReply sets as the reply's why.
inline constexpr ResString rsreplynotpackage{"rsreplynotpackage",
                                             "it holds something else than a package and its signature"};
inline constexpr ResString rsreplyunpacked{"rsreplyunpacked", "it could not be unpacked"};
// The %s holds 7z's own words, rs7znotstarted, or the system error of a failed rename.
inline constexpr ResString rsreplyunpackedwhy{"rsreplyunpackedwhy", "it could not be unpacked (%s)"};
// The %s holds what ListMembers reports when 7z cannot list the reply.
inline constexpr ResString rsreplynotarchive{"rsreplynotarchive", "it cannot be opened as an archive (%s)"};
inline constexpr ResString rsforceqebupdates{"rsforceqebupdates", "Force Qeb Updates"};
inline constexpr ResString rsloadupdatefile{"rsloadupdatefile", "Load update file"};
inline constexpr ResString rsnoupdateservice{"rsnoupdateservice", "No update service is configured"};
inline constexpr ResString rsupdatebusy{"rsupdatebusy", "An update is already under way"};
// TUpdateQEB fills the %s with NetworkWords or, for a URL that is neither http nor https, with
// rsnotwebaddress.
inline constexpr ResString rsupdateunreachable{"rsupdateunreachable", "The update service could not be reached (%s)"};
inline constexpr ResString rsnotwebaddress{"rsnotwebaddress", "not a web address"};
// Used by OnFinished for a refused reply whose status is not 2xx; a 2xx that is not kept takes
// rsupdatewebpage.
inline constexpr ResString
    rsupdatehttperror{"rsupdatehttperror", "The update service answered with an error (HTTP %d): nothing was imported"};
inline constexpr ResString
    rsupdatewebpage{"rsupdatewebpage",
                    "The update service answered with a web page instead of an update (HTTP %d): nothing was imported"};
// The %s holds the error text SaveFileAtomic gives back.
inline constexpr ResString rsupdatenotsaved{"rsupdatenotsaved",
                                            "The update service's reply could not be saved (%s): nothing was imported"};
// Texts ending "nothing was applied" concern a package; those ending "nothing was imported"
// concern the service's reply.
inline constexpr ResString rsupdatenokey{"rsupdatenokey",
                                         "No key to check update packages is configured: nothing was applied"};
inline constexpr ResString rsupdatebadsig{"rsupdatebadsig",
                                          "The update package has no valid signature: nothing was applied"};
inline constexpr ResString rsupdatenotpackage{"rsupdatenotpackage", "%s is not an update package"};
inline constexpr ResString rsupdatenotunpacked{"rsupdatenotunpacked",
                                               "The update package could not be unpacked (%s): nothing was applied"};
// UnpackExchangeReply fills the %s with the path of the first member found to be a link, a special
// file or a path leaving its folder.
inline constexpr ResString rsupdateunsafe{"rsupdateunsafe",
                                          "The update package holds an unsafe member (%s): nothing was applied"};
inline constexpr ResString rsupdatenotinstalled{"rsupdatenotinstalled", "Not installed: %s"};
inline constexpr ResString rsupdatenothing{"rsupdatenothing", "Nothing of the update package was installed"};
inline constexpr ResString rsnoaddress{"rsnoaddress", "No address is configured for this item"};
// RebuildPayload's why carries one of the rspayload texts below, or 7z's last line, for this %s.
inline constexpr ResString rspayloadkept{"rspayloadkept", "VELKO_1 was kept as it was: %s"};
// Why a member of a package is not installed, or the payload kept.
inline constexpr ResString rsupdnoprogram{"rsupdnoprogram", "a program is never installed by an update"};
// For files directly in a package folder other than license.txt and .ini, .xml and .inc files.
inline constexpr ResString rsupdnotprogramfolder{"rsupdnotprogramfolder",
                                                 "files of the program folder are not replaced by updates"};
// For CFG files that are neither a shipped QEB catalog nor license.txt.
inline constexpr ResString rsupdnotcatalog{"rsupdnotcatalog", "not a catalog of the program"};
inline constexpr ResString rsupdnottranslation{"rsupdnottranslation", "not a translation"};
// For payload files whose extension IsPayloadData does not accept.
inline constexpr ResString rsupdonlydata{"rsupdonlydata", "only data files go into the payload"};
// For top-level files other than shipped catalogs and license.txt, and for Credits files other
// than credits.txt.
inline constexpr ResString rsupdnotreplaceable{"rsupdnotreplaceable", "not a file an update may replace"};
// For top-level folders other than Credits or a name holding "regole".
inline constexpr ResString rsupdnotfillable{"rsupdnotfillable", "not a folder an update may fill"};
inline constexpr ResString rspayloadnofolder{"rspayloadnofolder", "no folder to rebuild VELKO_1 in could be made"};
inline constexpr ResString rspayloadnocopy{"rspayloadnocopy", "no copy of VELKO_1 could be made"};
inline constexpr ResString rspayloadbadtest{"rspayloadbadtest", "the rebuilt archive did not test well"};
inline constexpr ResString rspayloadnotreplaced{"rspayloadnotreplaced",
                                                "the rebuilt archive could not replace VELKO_1"};
