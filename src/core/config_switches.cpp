/*
 * Reads and writes the two enciphered on/off switches of the settings file. The section name, the
 * key name and the value all pass through EncipherString under the data key before they reach the
 * INI store, so a lookup finds only entries written with the same key.
 */
#include "core/config_switches.h"

#include "core/cipher.h"
#include "core/program_settings.h"
#include "core/utils.h"

namespace {
const QString kSection = QStringLiteral("OpzioniAvvio");

QString KeyName(ConfigSwitch which)
{
    return which == ConfigSwitch::EfiMenus ? QStringLiteral("MenuEfiGrub2") : QStringLiteral("UsaTivanel");
}
} // namespace

QString ReadConfigSwitch(const QString& appDir, const QString& dataKey, ConfigSwitch which)
{
    const ProgramSettings settings(appDir);
    const QString stored = settings.Ini().ReadString(EncipherString(kSection, dataKey),
                                                     EncipherString(KeyName(which), dataKey));
    if (stored.isEmpty())
        return {};
    try {
        return DecipherString(stored, dataKey);
    } catch (const ConversionError&) {
        return {};
    }
}

bool WriteConfigSwitch(const QString& appDir, const QString& dataKey, ConfigSwitch which, bool on)
{
    ProgramSettings settings(appDir);
    return settings.Ini().WriteString(EncipherString(kSection, dataKey), EncipherString(KeyName(which), dataKey),
                                      EncipherString(on ? QStringLiteral("1") : QStringLiteral("0"), dataKey));
}
