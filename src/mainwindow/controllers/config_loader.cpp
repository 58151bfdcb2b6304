#include "mainwindow/controllers/config_loader.h"
#include "core/write_behind.h"

#include "core/config_switches.h"
#include "core/ini.h"

#include <QDir>
#include <QFileInfo>

namespace {
struct BoolKey {
    const char* section;
    const char* key;
    bool whenAbsent;
    const char* item;
};

// The switches read on every start, each mirrored in its menu item.
const BoolKey kReadSwitches[] = {
    {"ISO", "TimeoutUseISO", true, "MenuISOTimeUse"},
    {"ISO", "Shutdown", false, "MenuISOShutd"},
    {"USB", "TimeoutUseUSB", true, "MenuUSBTimeUse"},
    {"USB", "old_grub", false, "MenuUSBuseoldgrub"},
    {"USB", "HideHD", false, "MenuUSBHideHD"},
    {"USB", "NTFS", false, "MenuUSBNTFS"},
    {"USB", "Persistence", true, "MenuUSBPersistenceOn"},
    {"USB", "BlackList", false, "MenuBLEn"},
    {"USB", "RWiso", true, "MenuUSBRWiso"},
    {"USB", "Shutdown", false, "MenuUSBShutd"},
    {"Qemu", "64bit", false, "MenuQEMU64bit"},
    {"Qemu", "F12menu", false, "MenuQEMUF12"},
    {"Qemu", "KVM", false, "MenuQEMUKVM"},
};

// Read only when the key is there; an absent key leaves the mark as it is.
const BoolKey kPresentSwitches[] = {
    {"Download", "msgBox", false, "MenuDownMsgBox"},
    {"Download", "repo", true, "MenuDownRepo"},
    {"Download", "proxy", ProxyDefault, "MenuDownProxyEn"},
};

QString S(const char* text) { return QString::fromLatin1(text); }

bool FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

void ReadExisting(IniFile& ini, ConfigState& st, const QString& appDir, const QString& iniPath, const QString& dataKey)
{
    const QString isoDefault = appDir + "/ISO";
    st.isoDirectory = ini.ReadString(S("Settings"), S("ISO_directory"), isoDefault);
    if (!FolderExists(st.isoDirectory)) {
        QDir().mkpath(isoDefault);
        ini.WriteString(S("Settings"), S("ISO_directory"), isoDefault);
        st.isoDirectory = isoDefault;
    }
    if (ini.ReadString(S("Settings"), S("UEFI")).isEmpty())
        ini.WriteString(S("Settings"), S("UEFI"), S("GRUB2"));
    if (!FolderExists(ini.ReadString(S("File"), S("ListFolder"), appDir)))
        ini.WriteString(S("File"), S("ListFolder"), appDir);
    if (ini.ValueExists(S("Settings"), S("language")))
        st.languageCode = ini.ReadString(S("Settings"), S("language"), S("en"));
    if (ini.ValueExists(S("Settings"), S("textsize")))
        st.textSize = ini.ReadInteger(S("Settings"), S("textsize"), 10);

    for (const BoolKey& k : kReadSwitches)
        st.checked[S(k.item)] = ini.ReadBool(S(k.section), S(k.key), k.whenAbsent);
    st.enabled[S("MenuUSBDisabTivanel")] = false;

    QString efi = ReadConfigSwitch(iniPath, dataKey, ConfigSwitch::EfiMenus);
    if (efi.isEmpty()) {
        WriteConfigSwitch(iniPath, dataKey, ConfigSwitch::EfiMenus, true);
        efi = S("1");
    }
    ini = IniFile(iniPath); // the switch was written through its own object
    st.checked[S("MenuUSBEFI")] = efi == QLatin1String("1");

    st.directExtraction = ini.ReadBool(S("USB"), S("directEx"), DirectExtractionDefault);
    st.checked[S("MenuUSBEstDir")] = st.directExtraction;

    const QString tempDefault = appDir + "/Temp";
    st.tempFolder = ini.ReadString(S("USB"), S("TempFolder"), tempDefault);
    if (!FolderExists(st.tempFolder)) {
        ini.WriteString(S("USB"), S("TempFolder"), tempDefault);
        st.tempFolder = tempDefault;
    }

    st.numDL = ini.ReadInteger(S("Download"), S("numDL"), 3);
    for (const BoolKey& k : kPresentSwitches)
        if (ini.ValueExists(S(k.section), S(k.key)))
            st.checked[S(k.item)] = ini.ReadBool(S(k.section), S(k.key), k.whenAbsent);

    const int wait = ini.ValueExists(S("Download"), S("wait_new")) ? ini.ReadInteger(S("Download"), S("wait_new"), -1)
                                                                   : 20;
    st.checked[S("MenuDown20")] = wait == 20;
    st.checked[S("MenuDown50")] = wait == 50;
    st.checked[S("MenuDown100")] = wait == 100;

    st.virtualHDPath = ini.ReadString(S("Qemu"), S("PositionVirtualHD"));
    if (!st.virtualHDPath.isEmpty() && QFileInfo(st.virtualHDPath).isFile()) {
        const bool enableVhd = ini.ReadBool(S("Qemu"), S("EnableVHD"), false);
        st.enabled[S("MenuQEMUEnVHD")] = true;
        st.checked[S("MenuQEMUEnVHD")] = enableVhd;
        st.enabled[S("MenuQEMUUseVHD")] = enableVhd;
        st.checked[S("MenuQEMUUseVHD")] = ini.ReadBool(S("Qemu"), S("UseVHDhda"), false);
    } else {
        st.virtualHDPath.clear();
        ini.BeginUpdate();
        ini.WriteString(S("Qemu"), S("PositionVirtualHD"), QString());
        ini.WriteBool(S("Qemu"), S("EnableVHD"), false);
        ini.WriteBool(S("Qemu"), S("UseVHDhda"), false);
        ini.EndUpdate();
        st.enabled[S("MenuQEMUEnVHD")] = false;
        st.checked[S("MenuQEMUEnVHD")] = false;
        st.enabled[S("MenuQEMUUseVHD")] = false;
        st.checked[S("MenuQEMUUseVHD")] = false;
    }
}

void CreateNew(ConfigState& st, const QString& appDir, const QString& iniPath, const QString& dataKey)
{
    st.created = true;
    IniFile ini(iniPath);
    ini.BeginUpdate();
    ini.WriteString(S("File"), S("ListFolder"), appDir);
    const QString isoDefault = appDir + "/ISO";
    QDir().mkpath(isoDefault);
    ini.WriteString(S("Settings"), S("ISO_directory"), isoDefault);
    ini.WriteInteger(S("ISO"), S("TimeoutISO"), 400);
    ini.WriteBool(S("ISO"), S("TimeoutUseISO"), true);
    ini.WriteBool(S("ISO"), S("Shutdown"), false);
    ini.WriteInteger(S("USB"), S("TimeoutUSB"), 400);
    ini.WriteBool(S("USB"), S("TimeoutUseUSB"), true);
    ini.WriteBool(S("USB"), S("old_grub"), false);
    ini.WriteBool(S("USB"), S("NTFS"), false);
    ini.EndUpdate();
    WriteConfigSwitch(iniPath, dataKey, ConfigSwitch::EfiMenus, true);
    ini = IniFile(iniPath);
    ini.BeginUpdate();
    ini.WriteBool(S("USB"), S("Persistence"), true);
    ini.WriteBool(S("USB"), S("BlackList"), false);
    ini.WriteBool(S("USB"), S("directEx"), true);
    ini.WriteBool(S("USB"), S("RWiso"), true);
    ini.WriteString(S("USB"), S("TempFolder"), appDir + "/Temp");
    ini.WriteBool(S("Download"), S("msgBox"), false);
    ini.WriteInteger(S("Download"), S("numDL"), 3);
    ini.WriteBool(S("Download"), S("repo"), true);
    ini.WriteBool(S("Qemu"), S("64bit"), false);
    ini.WriteBool(S("Qemu"), S("F12menu"), false);
    ini.WriteInteger(S("Qemu"), S("memoryRAM"), 512);
    ini.WriteString(S("Qemu"), S("VGA"), S("cirrus"));
    ini.WriteString(S("Qemu"), S("PositionVirtualHD"), QString());
    ini.WriteBool(S("Qemu"), S("EnableVHD"), false);
    ini.WriteBool(S("Qemu"), S("UseVHDhda"), false);
    ini.WriteString(S("Settings"), S("UEFI"), S("GRUB2"));
    ini.EndUpdate();

    st.isoDirectory = IniFile(iniPath).ReadString(S("Settings"), S("ISO_directory"), isoDefault);
    st.tempFolder = appDir + "/Temp";
    st.directExtraction = true;
    // Every mark the new file decides, also those it says are off.
    for (const BoolKey& k : kReadSwitches)
        st.checked[S(k.item)] = false;
    for (const BoolKey& k : kPresentSwitches)
        st.checked[S(k.item)] = false;
    for (const char* on : {"MenuISOTimeUse", "MenuUSBTimeUse", "MenuUSBEFI", "MenuUSBPersistenceOn", "MenuUSBEstDir",
                           "MenuUSBRWiso", "MenuDownRepo"})
        st.checked[S(on)] = true;
    st.checked[S("MenuUSBEstDir")] = true;
    for (const char* off : {"MenuDown20", "MenuDown50", "MenuDown100", "MenuQEMUEnVHD", "MenuQEMUUseVHD"})
        st.checked[S(off)] = false;
    st.enabled[S("MenuUSBDisabTivanel")] = false;
    st.enabled[S("MenuQEMUEnVHD")] = false;
    st.enabled[S("MenuQEMUUseVHD")] = false;
    if (!writebehind::Exists(iniPath))
        st.warning = ConfigCreateWarning;
    // The stored 3 shows from the next start on.
    st.numDL = 1;
}
} // namespace

ConfigState LoadConfig(const QString& appDir, const QString& dataKey)
{
    ConfigState st;
    QDir().mkpath(appDir + "/tools");
    const QString iniPath = appDir + "/CFG/VELKO.ini";
    if (writebehind::Exists(iniPath)) {
        IniFile ini(iniPath);
        ReadExisting(ini, st, appDir, iniPath, dataKey);
    } else {
        CreateNew(st, appDir, iniPath, dataKey);
    }
    return st;
}
