#pragma once
#include "core/messages.h"

// Messages of the password box, the tool wrappers and the archive service.
inline constexpr ResString rsinsertpwd{"rsinsertpwd", "Insert password"};
inline constexpr ResString rsinsertpwdret{"rsinsertpwdret", "Insert password (Retry)"};
inline constexpr ResString rsinsertpwdadmin{"rsinsertpwdadmin", "Insert sudo password"};
inline constexpr ResString rsattentionplease{"rsattentionplease", "Attention please!"};
inline constexpr ResString rsneedsudo{"rsneedsudo", "You need sudo password to access!"};
inline constexpr ResString rssoftnfl{"rssoftnfl",
                                     "%s not installed. Install it from repository! (sudo apt-get install %s)"};
inline constexpr ResString rssoftnfw{"rssoftnfw", "%s is not present. Update VELKO_1!"};
inline constexpr ResString rsextractingfrom{"rsextractingfrom", " ...Extracting from "};
// A Windows image whose install file a FAT32 drive cannot hold.
inline constexpr ResString rsfileover4gb{"rsfileover4gb", "%s contain file %s greater than 4gb!"};
inline constexpr ResString rscheckforupdate{"rscheckforupdate", "Check for update"};
inline constexpr ResString rsloadupdate{"rsloadupdate", "Updating VELKO"};
// Why a drive's record is not read.
inline constexpr ResString rsrecordtoolarge{"rsrecordtoolarge", "%s: larger than %d MiB, not read"};
inline constexpr ResString rsrecordnul{"rsrecordnul", "%s: holds NUL bytes, not a text record"};
inline constexpr ResString rsrecordnotlist{"rsrecordnotlist", "software.xml: not a list of installed entries, %s"};
