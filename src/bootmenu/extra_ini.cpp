/*
 * Reads and rewrites the Extra configuration file through IniFile. Each function opens its own
 * IniFile on the given path and keeps no state between calls. Free boot-menu items sit in numbered
 * sections that are read from 0 up to the first missing number, so adding writes after the last
 * one and removing shifts the later sections down to keep the numbering unbroken. Path lists under
 * [Extra] go through SplitPathList and JoinPipeList, and the dialog-folder helpers take their
 * start folder from those lists. Changes to several keys are grouped between BeginUpdate and
 * EndUpdate.
 */
#include "bootmenu/extra_ini.h"

#include "bootmenu/menu_common.h"
#include "core/ini.h"
#include "core/utils.h"

QString ExtraIniPath(const QString& appDir) { return appDir + "/CFG/extra.ini"; }

QString ExtraItemSection(int n) { return QStringLiteral("Item_Menu_") + QString::number(n); }

static const QString kName = QStringLiteral("item_name");
static const QString kKernel = QStringLiteral("item_kernel");
static const QString kAppend = QStringLiteral("item_append");

QList<ExtraMenuItem> ReadExtraItems(const QString& iniPath)
{
    QList<ExtraMenuItem> items;
    IniFile ini(iniPath);
    // The scan stops at the first missing number: with sections 0, 1 and 3, only items 0 and 1 are
    // returned.
    for (int n = 0; ini.SectionExists(ExtraItemSection(n)); ++n) {
        const QString s = ExtraItemSection(n);
        items.append({ini.ReadString(s, kName), ini.ReadString(s, kKernel), ini.ReadString(s, kAppend)});
    }
    return items;
}

int AddExtraItem(const QString& iniPath, const ExtraMenuItem& item)
{
    IniFile ini(iniPath);
    int n = 0;
    // With sections 0 and 1 present, n ends at 2 and the new item goes into Item_Menu_2.
    while (ini.SectionExists(ExtraItemSection(n)))
        ++n;
    const QString s = ExtraItemSection(n);
    ini.BeginUpdate();
    ini.WriteString(s, kName, item.name);
    ini.WriteString(s, kKernel, item.kernel);
    ini.WriteString(s, kAppend, item.append);
    // The number is returned only when EndUpdate reports success, so a caller never receives the
    // number of an item that was not saved.
    return ini.EndUpdate() ? n : -1;
}

bool RemoveExtraItem(const QString& iniPath, const QString& name)
{
    IniFile ini(iniPath);
    bool found = false;
    int n = 0;
    ini.BeginUpdate();
    // Example with items 0 A, 1 B and 2 C, removing B: at n=1 the name matches; at n=2, C is
    // copied into section 1; the loop ends with n=3 and section 2 is erased. If the match is the
    // last item, nothing is copied.
    for (; ini.SectionExists(ExtraItemSection(n)); ++n) {
        const QString s = ExtraItemSection(n);
        const QString itemName = ini.ReadString(s, kName);
        if (found) {
            const QString prev = ExtraItemSection(n - 1);
            ini.WriteString(prev, kName, itemName);
            ini.WriteString(prev, kKernel, ini.ReadString(s, kKernel));
            ini.WriteString(prev, kAppend, ini.ReadString(s, kAppend));
        } else if (itemName == name) {
            found = true;
        }
    }
    // After the loop n is the item count, so n-1 is the last section, which now repeats its
    // predecessor or is the removed item itself.
    if (found)
        ini.EraseSection(ExtraItemSection(n - 1));
    ini.EndUpdate();
    return found;
}

QStringList SplitItemAppend(const QString& append)
{
    return SplitFields(append, {QLatin1Char(';')}, {QLatin1Char(' ')});
}

bool ExtraKeyPresent(const QString& iniPath, const QString& key)
{
    return IniFile(iniPath).ValueExists(ExtraKey::Section, key);
}

QStringList ReadExtraPathList(const QString& iniPath, const QString& key)
{
    IniFile ini(iniPath);
    if (!ini.ValueExists(ExtraKey::Section, key))
        return {};
    return SplitPathList(ini.ReadString(ExtraKey::Section, key));
}

bool WriteExtraPathList(const QString& iniPath, const QString& key, const QStringList& list)
{
    IniFile ini(iniPath);
    if (list.isEmpty())
        return !ini.ValueExists(ExtraKey::Section, key) || ini.DeleteKey(ExtraKey::Section, key);
    return ini.WriteString(ExtraKey::Section, key, JoinPipeList(list));
}

bool AddExtraPath(const QString& iniPath, const QString& key, const QString& path)
{
    QStringList list = ReadExtraPathList(iniPath, key);
    // An empty path or an exact duplicate is rejected before anything is written.
    if (path.isEmpty() || list.contains(path))
        return false;
    list << path;
    return WriteExtraPathList(iniPath, key, list);
}

bool RemoveExtraPath(const QString& iniPath, const QString& key, const QString& path)
{
    QStringList list = ReadExtraPathList(iniPath, key);
    list.removeOne(path);
    // The list is written back even when the path was not listed. The result reports only whether
    // the list is now empty, not whether the write worked.
    WriteExtraPathList(iniPath, key, list);
    return list.isEmpty();
}

bool StoreExtraMenuFile(const QString& iniPath, const QString& key, const QString& path)
{
    IniFile ini(iniPath);
    // An identical stored value gives false without writing. An absent key always leads to a
    // write.
    if (ini.ValueExists(ExtraKey::Section, key) && ini.ReadString(ExtraKey::Section, key) == path)
        return false;
    return ini.WriteString(ExtraKey::Section, key, path);
}

static QString FolderPart(const QString& path)
{
    // Only '/' counts as a separator: "/a/b/c.cfg" gives "/a/b", and a path with no slash gives an
    // empty string.
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QString() : path.left(slash);
}

QString ExtraMenuDialogFolder(const QString& iniPath, const QString& key, const QString& appDir)
{
    const QStringList stored = ReadExtraPathList(iniPath, key);
    // With nothing stored, the folder part of appDir itself is used, so "/opt/app" gives "/opt".
    return FolderPart(stored.isEmpty() ? appDir : stored.first());
}

QString ExtraPathDialogFolder(const QString& iniPath, const QString& key, const QString& appDir)
{
    const QStringList list = ReadExtraPathList(iniPath, key);
    // The last listed path is used, so the dialog opens where the most recently added path lies.
    return list.isEmpty() ? appDir : FolderPart(list.last());
}

bool ResetExtraMenu(const QString& iniPath)
{
    IniFile ini(iniPath);
    ini.BeginUpdate();
    ini.DeleteKey(ExtraKey::Section, ExtraKey::MenuIsolinux);
    ini.DeleteKey(ExtraKey::Section, ExtraKey::MenuGrub4dos);
    return ini.EndUpdate();
}

bool ResetExtraPersonal(const QString& iniPath)
{
    IniFile ini(iniPath);
    ini.BeginUpdate();
    ini.DeleteKey(ExtraKey::Section, ExtraKey::PersonalFiles);
    ini.DeleteKey(ExtraKey::Section, ExtraKey::PersonalFolders);
    return ini.EndUpdate();
}

ExtraMenuState ReadExtraMenuState(const QString& iniPath)
{
    ExtraMenuState st;
    IniFile ini(iniPath);
    // Either menu key counts, whatever its value.
    st.resetMenuEnabled = ini.ValueExists(ExtraKey::Section, ExtraKey::MenuIsolinux) ||
                          ini.ValueExists(ExtraKey::Section, ExtraKey::MenuGrub4dos);
    // Either personal key enables the reset, even when its value splits into an empty list.
    if (ini.ValueExists(ExtraKey::Section, ExtraKey::PersonalFolders)) {
        st.folders = SplitPathList(ini.ReadString(ExtraKey::Section, ExtraKey::PersonalFolders));
        st.resetFilesEnabled = true;
    }
    for (int n = 0; ini.SectionExists(ExtraItemSection(n)); ++n)
        st.itemNames << ini.ReadString(ExtraItemSection(n), kName);
    if (ini.ValueExists(ExtraKey::Section, ExtraKey::PersonalFiles)) {
        st.files = SplitPathList(ini.ReadString(ExtraKey::Section, ExtraKey::PersonalFiles));
        st.resetFilesEnabled = true;
    }
    return st;
}
