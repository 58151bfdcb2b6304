#include "core/config_switches.h"

#include "core/cipher.h"
#include "core/ini.h"
#include "core/utils.h"

namespace {
const QString kSection = QStringLiteral("OpzioniAvvio");

QString KeyName(ConfigSwitch which)
{
    return which == ConfigSwitch::EfiMenus ? QStringLiteral("MenuEfiGrub2") : QStringLiteral("UsaTivanel");
}
} // namespace

QString ReadConfigSwitch(const QString& iniPath, const QString& dataKey, ConfigSwitch which)
{
    const IniFile ini(iniPath);
    const QString stored = ini.ReadString(EncipherString(kSection, dataKey), EncipherString(KeyName(which), dataKey));
    if (stored.isEmpty())
        return {};
    try {
        return DecipherString(stored, dataKey);
    } catch (const ConversionError&) {
        return {};
    }
}

bool WriteConfigSwitch(const QString& iniPath, const QString& dataKey, ConfigSwitch which, bool on)
{
    IniFile ini(iniPath);
    return ini.WriteString(EncipherString(kSection, dataKey), EncipherString(KeyName(which), dataKey),
                           EncipherString(on ? QStringLiteral("1") : QStringLiteral("0"), dataKey));
}
