/*
 * Reads and writes the typed setting keys through one IniFile opened on CFG/VELKO.ini of the
 * program folder. Each Read and Write turns the key's Latin-1 section and name into QStrings and
 * passes them, with the value or fallback, to the matching IniFile call. The header's reads
 * without a fallback pass the key's own fallback into these.
 */
#include "core/program_settings.h"

ProgramSettings::ProgramSettings(const QString& appDir) : appDir_(appDir), ini_(PathIn(appDir)) {}

QString ProgramSettings::PathIn(const QString& appDir) { return appDir + QStringLiteral("/CFG/VELKO.ini"); }

bool ProgramSettings::Read(const BoolSetting& k, bool fallback) const
{
    return ini_.ReadBool(Section(k), Name(k), fallback);
}

int ProgramSettings::Read(const IntSetting& k, int fallback) const
{
    return ini_.ReadInteger(Section(k), Name(k), fallback);
}

QString ProgramSettings::Read(const TextSetting& k, const QString& fallback) const
{
    return ini_.ReadString(Section(k), Name(k), fallback);
}

QString ProgramSettings::Read(const FolderSetting& k, const QString& fallback) const
{
    return ini_.ReadString(Section(k), Name(k), fallback);
}

// An empty below gives the program folder itself. For example, IsoDirectory with appDir /opt/v
// reads as /opt/v/ISO, and ListFolder reads as /opt/v.
QString ProgramSettings::Default(const FolderSetting& k) const
{
    const QString below = QString::fromLatin1(k.below);
    return below.isEmpty() ? appDir_ : appDir_ + QLatin1Char('/') + below;
}

bool ProgramSettings::Write(const BoolSetting& k, bool value) { return ini_.WriteBool(Section(k), Name(k), value); }

bool ProgramSettings::Write(const IntSetting& k, int value) { return ini_.WriteInteger(Section(k), Name(k), value); }

bool ProgramSettings::Write(const TextSetting& k, const QString& value)
{
    return ini_.WriteString(Section(k), Name(k), value);
}

bool ProgramSettings::Write(const FolderSetting& k, const QString& value)
{
    return ini_.WriteString(Section(k), Name(k), value);
}
