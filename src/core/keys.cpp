/*
 * Reads the program's fixed key texts from the [Keys] section of one settings file and gathers
 * them into a ProgramKeys. The data key is not stored as it is: it is built by deciphering the
 * stored entry with the names key.
 */
#include "core/keys.h"
#include "core/cipher.h"
#include "core/ini.h"
#include "core/program_context.h"

QString KeysFilePath(const QString& appDir) { return appDir + "/CFG/keys.ini"; }

QString ReadFixedKey(const QString& name, const QString& file)
{
    return IniFile(file).ReadString(QStringLiteral("Keys"), name);
}

QString BuildDataKey(const QString& file)
{
    const QString stored = ReadFixedKey(QStringLiteral("DataKeyStored"), file);
    const QString names = ReadFixedKey(QStringLiteral("NamesKey"), file);
    // If either entry is missing, the data key is empty and nothing is deciphered. A stored text
    // that DecipherString rejects with ConversionError also gives an empty key.
    if (stored.isEmpty() || names.isEmpty())
        return {};
    try {
        return DecipherString(stored, names);
    } catch (const ConversionError&) {
        return {};
    }
}

ProgramKeys ReadProgramKeys(const QString& file)
{
    ProgramKeys k;
    k.namesKey = ReadFixedKey(QStringLiteral("NamesKey"), file);
    k.dataKey = BuildDataKey(file);
    k.grubCodKey = ReadFixedKey(QStringLiteral("GrubCodKey"), file);
    k.velkoCodKey = ReadFixedKey(QStringLiteral("VelkoCodKey"), file);
    k.tivanelKey = ReadFixedKey(QStringLiteral("TivanelKey"), file);
    return k;
}
