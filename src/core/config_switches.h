#pragma once
#include <QString>

// The two on/off settings of VELKO.ini that are stored enciphered: section
// name, key name and value all enciphered under the data key. The build,
// the settings menus and the configuration loader share this one routine.
enum class ConfigSwitch {
    EfiMenus, // "1": the GRUB2 UEFI menus are built
    Tivanel,  // "1": the Windows boot tool may be used
};

// The plain stored value ("1", "0", anything else as stored), or an empty
// text when the switch is absent or does not decipher.
// appDir: the program folder whose settings hold the switch.
QString ReadConfigSwitch(const QString& appDir, const QString& dataKey, ConfigSwitch which);
bool WriteConfigSwitch(const QString& appDir, const QString& dataKey, ConfigSwitch which, bool on);
