#pragma once
#include "core/ini.h"

#include <QString>

// The user's settings, CFG/VELKO.ini of the program folder. Each key is
// named once below with its section, its type and the value a read gives
// when the key is absent; every reader and writer goes through these names.
//
// A ProgramSettings is short-lived: open it where a setting is read or
// written and let it go again. Settings are never shared between threads,
// and a window thread's save goes through the writer thread like any INI
// file's (write_behind.h).

// "1"/"0" on disk; true exactly when the stored text starts with "1".
struct BoolSetting {
    const char* section;
    const char* key;
    bool fallback;
};
// Decimal on disk; a value that is no number reads as the fallback.
struct IntSetting {
    const char* section;
    const char* key;
    int fallback;
};
// Stored verbatim.
struct TextSetting {
    const char* section;
    const char* key;
    const char* fallback;
};
// An absolute folder, stored verbatim; absent, the folder `below` of the
// program folder (the program folder itself when `below` is empty).
struct FolderSetting {
    const char* section;
    const char* key;
    const char* below;
};

namespace Setting {
inline constexpr FolderSetting IsoDirectory{"Settings", "ISO_directory", "ISO"};
inline constexpr TextSetting Uefi{"Settings", "UEFI", "GRUB2"};
inline constexpr TextSetting Language{"Settings", "language", "en"};
inline constexpr IntSetting TextSize{"Settings", "textsize", 10};
inline constexpr TextSetting PingHost{"Settings", "PingHost", ""};

inline constexpr FolderSetting ListFolder{"File", "ListFolder", ""};

inline constexpr IntSetting TimeoutIso{"ISO", "TimeoutISO", 400};
inline constexpr BoolSetting TimeoutUseIso{"ISO", "TimeoutUseISO", true};
inline constexpr BoolSetting ShutdownIso{"ISO", "Shutdown", false};
inline constexpr FolderSetting IsoVelko{"ISO", "ISO_VELKO", "ISO"};

inline constexpr IntSetting TimeoutUsb{"USB", "TimeoutUSB", 400};
inline constexpr BoolSetting TimeoutUseUsb{"USB", "TimeoutUseUSB", true};
inline constexpr BoolSetting OldGrub{"USB", "old_grub", false};
inline constexpr BoolSetting HideHd{"USB", "HideHD", false};
inline constexpr BoolSetting Ntfs{"USB", "NTFS", false};
inline constexpr BoolSetting Persistence{"USB", "Persistence", true};
inline constexpr BoolSetting BlackList{"USB", "BlackList", false};
inline constexpr TextSetting BlackListUnits{"USB", "BLUnit", ""};
inline constexpr BoolSetting DirectExtraction{"USB", "directEx", true};
inline constexpr BoolSetting RewriteIso{"USB", "RWiso", true};
inline constexpr FolderSetting TempFolder{"USB", "TempFolder", "Temp"};
inline constexpr BoolSetting ShutdownUsb{"USB", "Shutdown", false};

inline constexpr IntSetting DownloadSlots{"Download", "numDL", 3};
inline constexpr BoolSetting AskBeforeDownload{"Download", "msgBox", false};
inline constexpr BoolSetting SystemWget{"Download", "repo", true};
inline constexpr BoolSetting Proxy{"Download", "proxy", true};
inline constexpr TextSetting ProxyUser{"Download", "proxy_user", ""};
inline constexpr TextSetting ProxyPassword{"Download", "proxy_pass", ""};
inline constexpr IntSetting DownloadPause{"Download", "wait_new", 20};

inline constexpr BoolSetting Qemu64{"Qemu", "64bit", false};
inline constexpr BoolSetting QemuBootMenu{"Qemu", "F12menu", false};
inline constexpr BoolSetting QemuKvm{"Qemu", "KVM", false};
inline constexpr IntSetting QemuMemory{"Qemu", "memoryRAM", 512};
inline constexpr TextSetting QemuVga{"Qemu", "VGA", "cirrus"};
inline constexpr TextSetting VirtualHd{"Qemu", "PositionVirtualHD", ""};
inline constexpr BoolSetting VirtualHdOn{"Qemu", "EnableVHD", false};
inline constexpr BoolSetting VirtualHdFirst{"Qemu", "UseVHDhda", false};
} // namespace Setting

class ProgramSettings {
public:
    explicit ProgramSettings(const QString& appDir);

    // CFG/VELKO.ini of a program folder.
    static QString PathIn(const QString& appDir);
    const QString& FileName() const { return ini_.FileName(); }

    bool Read(const BoolSetting& k) const { return Read(k, k.fallback); }
    int Read(const IntSetting& k) const { return Read(k, k.fallback); }
    QString Read(const TextSetting& k) const { return Read(k, QString::fromLatin1(k.fallback)); }
    QString Read(const FolderSetting& k) const { return Read(k, Default(k)); }
    // For the few readers whose own fallback differs from the key's.
    bool Read(const BoolSetting& k, bool fallback) const;
    int Read(const IntSetting& k, int fallback) const;
    QString Read(const TextSetting& k, const QString& fallback) const;
    QString Read(const FolderSetting& k, const QString& fallback) const;
    // The folder an absent FolderSetting reads as.
    QString Default(const FolderSetting& k) const;

    bool Write(const BoolSetting& k, bool value);
    bool Write(const IntSetting& k, int value);
    bool Write(const TextSetting& k, const QString& value);
    bool Write(const FolderSetting& k, const QString& value);

    template <typename Key>
    bool Has(const Key& k) const
    {
        return ini_.ValueExists(Section(k), Name(k));
    }
    template <typename Key>
    bool Remove(const Key& k)
    {
        return ini_.DeleteKey(Section(k), Name(k));
    }

    // Several writes saved as one.
    void BeginUpdate() { ini_.BeginUpdate(); }
    bool EndUpdate() { return ini_.EndUpdate(); }
    QString LastError() const { return ini_.LastError(); }

    // The file beneath, for what the keys above do not name: the enciphered
    // switches and counters, whose names are not known before run time.
    IniFile& Ini() { return ini_; }
    const IniFile& Ini() const { return ini_; }

private:
    template <typename Key>
    static QString Section(const Key& k)
    {
        return QString::fromLatin1(k.section);
    }
    template <typename Key>
    static QString Name(const Key& k)
    {
        return QString::fromLatin1(k.key);
    }

    QString appDir_;
    IniFile ini_;
};
