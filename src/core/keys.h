#pragma once
#include <QString>

// The fixed key texts live in one settings file (CFG/keys.ini, section
// [Keys]); the code holds no copy of them.
//   NamesKey       key of the names the program stores enciphered
//   DataKeyStored  32 hexadecimal digits; DataKey = DecipherString(DataKeyStored, NamesKey)
//   GrubCodKey     key of the GRUB menu template efi/boot/grub.cod
//   VelkoCodKey    key of the ISO menu template _ISO_/BOOT/VELKO.cod
QString KeysFilePath();                        // AppDir + "/CFG/keys.ini"
QString ReadFixedKey(const QString& name, const QString& file = {});
// DataKey from the settings file; empty when the file or its entries are missing.
QString BuildDataKey(const QString& file = {});
