#pragma once
#include <QString>

struct ProgramKeys;

// The fixed key texts live in one settings file (CFG/keys.ini, section
// [Keys]); the code holds no copy of them.
//   NamesKey       key of the names the program stores enciphered
//   DataKeyStored  32 hexadecimal digits; the data key = DecipherString(DataKeyStored, NamesKey)
//   GrubCodKey     key of the GRUB menu template efi/boot/grub.cod
//   VelkoCodKey    key of the ISO menu template _ISO_/BOOT/VELKO.cod
//   TivanelKey     key of boot/QEB_tvn.xml (optional)
QString KeysFilePath(const QString& appDir); // appDir + "/CFG/keys.ini"
QString ReadFixedKey(const QString& name, const QString& file);
// The data key from the settings file; empty when the file or its entries are missing.
QString BuildDataKey(const QString& file);
// Every key of the file at once.
ProgramKeys ReadProgramKeys(const QString& file);
