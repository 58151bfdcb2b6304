/*
 * Turns the settings file under appDir into a ConfigState for the window. When the file exists,
 * its values are read back and repaired; otherwise it is written with defaults. ReadExisting
 * checks that the ISO, list and temp folders still exist and rewrites their keys to the defaults
 * when they don't, then copies each switch into the checked map under its menu item's object name.
 * CreateNew writes the defaults in two batches around the enciphered EFI switch and sets every
 * mark explicitly. Each ProgramSettings object is opened again after WriteConfigSwitch, so later
 * reads and writes work on the file as that call left it.
 */
#include "mainwindow/controllers/config_loader.h"
#include "core/write_behind.h"

#include "core/config_switches.h"
#include "core/program_settings.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Pairs a boolean setting with the object name of the menu item whose check mark mirrors it; key
// refers to the Setting object rather than holding a copy.
struct MarkedSwitch {
    const BoolSetting& key;
    const char* item;
};

// The switches read on every start, each mirrored in its menu item.
const MarkedSwitch kReadSwitches[] = {
    {Setting::TimeoutUseIso, "MenuISOTimeUse"},
    {Setting::ShutdownIso, "MenuISOShutd"},
    {Setting::TimeoutUseUsb, "MenuUSBTimeUse"},
    {Setting::OldGrub, "MenuUSBuseoldgrub"},
    {Setting::HideHd, "MenuUSBHideHD"},
    {Setting::Ntfs, "MenuUSBNTFS"},
    {Setting::Persistence, "MenuUSBPersistenceOn"},
    {Setting::BlackList, "MenuBLEn"},
    {Setting::RewriteIso, "MenuUSBRWiso"},
    {Setting::ShutdownUsb, "MenuUSBShutd"},
    {Setting::Qemu64, "MenuQEMU64bit"},
    {Setting::QemuBootMenu, "MenuQEMUF12"},
    {Setting::QemuKvm, "MenuQEMUKVM"},
};

// Read only when the key is there; an absent key leaves the mark as it is.
const MarkedSwitch kPresentSwitches[] = {
    {Setting::AskBeforeDownload, "MenuDownMsgBox"},
    {Setting::SystemWget, "MenuDownRepo"},
    {Setting::Proxy, "MenuDownProxyEn"},
};

// Widens a Latin-1 literal to QString; used for the item object names and the settings' fallback
// texts.
QString S(const char* text) { return QString::fromLatin1(text); }

// An empty path never counts as a folder here, so an unset key is repaired the same way as a
// folder deleted since the last run.
bool FolderExists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

void ReadExisting(ConfigState& st, const QString& appDir, const QString& dataKey)
{
    ProgramSettings settings(appDir);
    // The default is looked up before the stored value, so a missing folder can be replaced in one
    // step: mkpath creates the default with its parents, the key is rewritten and st takes the
    // default.
    const QString isoDefault = settings.Default(Setting::IsoDirectory);
    st.isoDirectory = settings.Read(Setting::IsoDirectory);
    if (!FolderExists(st.isoDirectory)) {
        QDir().mkpath(isoDefault);
        settings.Write(Setting::IsoDirectory, isoDefault);
        st.isoDirectory = isoDefault;
    }
    // An empty or absent UEFI value is replaced in the file by the setting's fallback text; st
    // keeps no copy of it.
    if (settings.Read(Setting::Uefi, QString()).isEmpty())
        settings.Write(Setting::Uefi, S(Setting::Uefi.fallback));
    // The list folder is only repaired in the file; it is not mirrored into st.
    if (!FolderExists(settings.Read(Setting::ListFolder)))
        settings.Write(Setting::ListFolder, settings.Default(Setting::ListFolder));
    // Language and text size are copied only when the file holds them, so an absent key leaves
    // st's own defaults: an empty code and an unset textSize.
    if (settings.Has(Setting::Language))
        st.languageCode = settings.Read(Setting::Language);
    if (settings.Has(Setting::TextSize))
        st.textSize = settings.Read(Setting::TextSize);

    // Each switch of kReadSwitches is read whether or not its key is present, and its item's mark
    // follows what Read returns.
    for (const MarkedSwitch& k : kReadSwitches)
        st.checked[S(k.item)] = settings.Read(k.key);
    // This item is disabled on every load, whatever the file holds.
    st.enabled[S("MenuUSBDisabTivanel")] = false;

    // The EFI switch is stored apart and enciphered with dataKey; an empty value is written back
    // as on and then treated as "1".
    QString efi = ReadConfigSwitch(appDir, dataKey, ConfigSwitch::EfiMenus);
    if (efi.isEmpty()) {
        WriteConfigSwitch(appDir, dataKey, ConfigSwitch::EfiMenus, true);
        efi = S("1");
    }
    settings = ProgramSettings(appDir); // the switch was written through its own object
    // Only the exact text "1" checks the EFI item.
    st.checked[S("MenuUSBEFI")] = efi == QLatin1String("1");

    st.directExtraction = settings.Read(Setting::DirectExtraction);
    st.checked[S("MenuUSBEstDir")] = st.directExtraction;

    const QString tempDefault = settings.Default(Setting::TempFolder);
    st.tempFolder = settings.Read(Setting::TempFolder);
    // Unlike the ISO folder, a missing temp folder is only rewritten to the default, not created.
    if (!FolderExists(st.tempFolder)) {
        settings.Write(Setting::TempFolder, tempDefault);
        st.tempFolder = tempDefault;
    }

    // Taken as stored; no range check happens here.
    st.numDL = settings.Read(Setting::DownloadSlots);
    for (const MarkedSwitch& k : kPresentSwitches)
        if (settings.Has(k.key))
            st.checked[S(k.item)] = settings.Read(k.key);

    // Only a stored pause of exactly 20, 50 or 100 checks an item. For example, 50 checks
    // MenuDown50 and clears the other two; any other value, or the -1 used when the stored value
    // can't be read, leaves all three unchecked. An absent key uses the setting's fallback.
    const int wait = settings.Has(Setting::DownloadPause) ? settings.Read(Setting::DownloadPause, -1)
                                                          : Setting::DownloadPause.fallback;
    st.checked[S("MenuDown20")] = wait == 20;
    st.checked[S("MenuDown50")] = wait == 50;
    st.checked[S("MenuDown100")] = wait == 100;

    st.virtualHDPath = settings.Read(Setting::VirtualHd);
    // A virtual disk counts only when its path names an existing file. Then both items are
    // offered, the first follows the stored on flag, and the 'use first' item is enabled only
    // while the disk is on.
    if (!st.virtualHDPath.isEmpty() && QFileInfo(st.virtualHDPath).isFile()) {
        const bool enableVhd = settings.Read(Setting::VirtualHdOn);
        st.enabled[S("MenuQEMUEnVHD")] = true;
        st.checked[S("MenuQEMUEnVHD")] = enableVhd;
        st.enabled[S("MenuQEMUUseVHD")] = enableVhd;
        st.checked[S("MenuQEMUUseVHD")] = settings.Read(Setting::VirtualHdFirst);
    } else {
        // Otherwise the three keys are cleared in one batch and both items are disabled and
        // unchecked, so a vanished disk image stops being offered.
        st.virtualHDPath.clear();
        settings.BeginUpdate();
        settings.Write(Setting::VirtualHd, QString());
        settings.Write(Setting::VirtualHdOn, false);
        settings.Write(Setting::VirtualHdFirst, false);
        settings.EndUpdate();
        st.enabled[S("MenuQEMUEnVHD")] = false;
        st.checked[S("MenuQEMUEnVHD")] = false;
        st.enabled[S("MenuQEMUUseVHD")] = false;
        st.checked[S("MenuQEMUUseVHD")] = false;
    }
}

// Writes a full default file; created tells the window the file is new.
void CreateNew(ConfigState& st, const QString& appDir, const QString& dataKey)
{
    st.created = true;
    ProgramSettings settings(appDir);
    // The first batch is closed before WriteConfigSwitch runs, and settings is opened again
    // afterwards, so the EFI switch written in between is not lost.
    settings.BeginUpdate();
    settings.Write(Setting::ListFolder, settings.Default(Setting::ListFolder));
    const QString isoDefault = settings.Default(Setting::IsoDirectory);
    QDir().mkpath(isoDefault);
    settings.Write(Setting::IsoDirectory, isoDefault);
    settings.Write(Setting::TimeoutIso, Setting::TimeoutIso.fallback);
    settings.Write(Setting::TimeoutUseIso, true);
    settings.Write(Setting::ShutdownIso, false);
    settings.Write(Setting::TimeoutUsb, Setting::TimeoutUsb.fallback);
    settings.Write(Setting::TimeoutUseUsb, true);
    settings.Write(Setting::OldGrub, false);
    settings.Write(Setting::Ntfs, false);
    settings.EndUpdate();
    WriteConfigSwitch(appDir, dataKey, ConfigSwitch::EfiMenus, true);
    settings = ProgramSettings(appDir);
    settings.BeginUpdate();
    settings.Write(Setting::Persistence, true);
    settings.Write(Setting::BlackList, false);
    settings.Write(Setting::DirectExtraction, true);
    settings.Write(Setting::RewriteIso, true);
    settings.Write(Setting::TempFolder, settings.Default(Setting::TempFolder));
    settings.Write(Setting::AskBeforeDownload, false);
    settings.Write(Setting::DownloadSlots, Setting::DownloadSlots.fallback);
    settings.Write(Setting::SystemWget, true);
    settings.Write(Setting::Qemu64, false);
    settings.Write(Setting::QemuBootMenu, false);
    settings.Write(Setting::QemuMemory, Setting::QemuMemory.fallback);
    settings.Write(Setting::QemuVga, S(Setting::QemuVga.fallback));
    settings.Write(Setting::VirtualHd, QString());
    settings.Write(Setting::VirtualHdOn, false);
    settings.Write(Setting::VirtualHdFirst, false);
    settings.Write(Setting::Uefi, S(Setting::Uefi.fallback));
    settings.EndUpdate();

    // Read back through a fresh object, so st holds what the file now says.
    st.isoDirectory = ProgramSettings(appDir).Read(Setting::IsoDirectory);
    st.tempFolder = settings.Default(Setting::TempFolder);
    st.directExtraction = true;
    // Every mark the new file decides, also those it says are off.
    for (const MarkedSwitch& k : kReadSwitches)
        st.checked[S(k.item)] = false;
    for (const MarkedSwitch& k : kPresentSwitches)
        st.checked[S(k.item)] = false;
    // Then the items whose defaults are on are set true; the EFI item is among them because its
    // switch was just written as on.
    for (const char* on : {"MenuISOTimeUse", "MenuUSBTimeUse", "MenuUSBEFI", "MenuUSBPersistenceOn", "MenuUSBEstDir",
                           "MenuUSBRWiso", "MenuDownRepo"})
        st.checked[S(on)] = true;
    st.checked[S("MenuUSBEstDir")] = true;
    // The pause items and the virtual disk items end unchecked, and the disk items disabled, since
    // no disk path is stored.
    for (const char* off : {"MenuDown20", "MenuDown50", "MenuDown100", "MenuQEMUEnVHD", "MenuQEMUUseVHD"})
        st.checked[S(off)] = false;
    st.enabled[S("MenuUSBDisabTivanel")] = false;
    st.enabled[S("MenuQEMUEnVHD")] = false;
    st.enabled[S("MenuQEMUUseVHD")] = false;
    // If the file still doesn't exist after all the writes, the window is told to show the
    // warning; st is returned with the defaults anyway.
    if (!writebehind::Exists(ProgramSettings::PathIn(appDir)))
        st.warning = ConfigCreateWarning;
    // The stored 3 shows from the next start on.
    st.numDL = 1;
}
} // namespace

// Creates tools/ under appDir on every load; whether the settings file exists picks reading or
// creating.
ConfigState LoadConfig(const QString& appDir, const QString& dataKey)
{
    ConfigState st;
    QDir().mkpath(appDir + "/tools");
    if (writebehind::Exists(ProgramSettings::PathIn(appDir)))
        ReadExisting(st, appDir, dataKey);
    else
        CreateNew(st, appDir, dataKey);
    return st;
}
