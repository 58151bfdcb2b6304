#include "core/keys.h"
#include "core/cipher.h"
#include "core/globals.h"
#include "core/ini.h"

QString KeysFilePath() { return AppDir + "/CFG/keys.ini"; }

QString ReadFixedKey(const QString& name, const QString& file)
{
    return IniFile(file.isEmpty() ? KeysFilePath() : file).ReadString(QStringLiteral("Keys"), name);
}

QString BuildDataKey(const QString& file)
{
    const QString stored = ReadFixedKey(QStringLiteral("DataKeyStored"), file);
    const QString names = ReadFixedKey(QStringLiteral("NamesKey"), file);
    if (stored.isEmpty() || names.isEmpty())
        return {};
    try {
        return DecipherString(stored, names);
    } catch (const ConversionError&) {
        return {};
    }
}
