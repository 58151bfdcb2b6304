// The Extra menu file CFG/extra.ini: path lists, free items, menu files.
#include "bootmenu/extra_ini.h"
#include "core/ini.h"
#include "testutil.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Each Ini gets a fresh temporary program folder and the extra.ini path inside it. Put overwrites
// the whole file and Text reads it back byte for byte, so the tests can compare exact file
// contents, including section and key order.
struct Ini {
    TempProgramFolder app;
    // Members are initialized in declaration order, so app already exists when its path is used
    // here; moving path above app would read a folder that is not built yet.
    QString path = ExtraIniPath(app.path());
    void Put(const QByteArray& text) { WriteWholeFile(path, text); }
    QByteArray Text() const { return ReadWholeFile(path); }
};

} // namespace

TEST(ExtraIni, AbsentKeyIsAnEmptyList)
{
    Ini ini;
    // The file does not exist yet, so this call covers a missing file. The next call covers a file
    // that holds only the personal_files key, which must not be read as personal_folders.
    EXPECT_TRUE(ReadExtraPathList(ini.path, ExtraKey::PersonalFolders).isEmpty());
    ini.Put("[Extra]\npersonal_files=/a|/b\n");
    EXPECT_TRUE(ReadExtraPathList(ini.path, ExtraKey::PersonalFolders).isEmpty());
    // Removing from an absent list does not invent the program folder.
    EXPECT_TRUE(RemoveExtraPath(ini.path, ExtraKey::PersonalFolders, ini.app.path()));
    // The byte-exact text shows the call changed nothing on disk. Across this file
    // RemoveExtraPath's result follows whether the list is empty afterwards: true on an absent
    // list, false with one path left, true once the last path goes.
    EXPECT_EQ(ini.Text(), "[Extra]\npersonal_files=/a|/b\n");
}

TEST(ExtraIni, AddAndRemovePersonalPaths)
{
    Ini ini;
    EXPECT_TRUE(AddExtraPath(ini.path, ExtraKey::PersonalFolders, "/home/u/one"));
    EXPECT_TRUE(AddExtraPath(ini.path, ExtraKey::PersonalFolders, "/home/u/it's two"));
    // Adding a path that is already listed returns false.
    EXPECT_FALSE(AddExtraPath(ini.path, ExtraKey::PersonalFolders, "/home/u/one")); // listed already
    // The section and key are created on the first add. Paths are joined by single pipes in the
    // order they were added, and the apostrophe is stored as it stands.
    EXPECT_EQ(ini.Text(), "[Extra]\npersonal_folders=/home/u/one|/home/u/it's two\n");
    // The dialog opens in the parent folder of a listed path, here /home/u. For a key with no list
    // it falls back to the folder passed in, "/app".
    EXPECT_EQ(ExtraPathDialogFolder(ini.path, ExtraKey::PersonalFolders, "/app"), "/home/u");
    EXPECT_EQ(ExtraPathDialogFolder(ini.path, ExtraKey::PersonalFiles, "/app"), "/app");

    EXPECT_FALSE(RemoveExtraPath(ini.path, ExtraKey::PersonalFolders, "/home/u/one"));
    EXPECT_EQ(ReadExtraPathList(ini.path, ExtraKey::PersonalFolders), QStringList({"/home/u/it's two"}));
    EXPECT_TRUE(RemoveExtraPath(ini.path, ExtraKey::PersonalFolders, "/home/u/it's two"));
    // Removing the last path deletes the key itself rather than leaving an empty value.
    EXPECT_FALSE(ExtraKeyPresent(ini.path, ExtraKey::PersonalFolders));

    // A stored list with gaps and blanks is rewritten joined by single pipes.
    ini.Put("[Extra]\npersonal_files=/a|| /b|/c\n");
    // Removing /c from "/a|| /b|/c" leaves "/a|/b". The empty piece is dropped and " /b" is
    // trimmed, so the whole list is rewritten, not only the removed path.
    RemoveExtraPath(ini.path, ExtraKey::PersonalFiles, "/c");
    EXPECT_EQ(ini.Text(), "[Extra]\npersonal_files=/a|/b\n");
}

TEST(ExtraIni, ItemsAreContiguousAndRemovalShiftsThemDown)
{
    Ini ini;
    // AddExtraItem returns the new item's zero-based index: 0, 1, 2 for A, B, C.
    EXPECT_EQ(AddExtraItem(ini.path, {"A", "/ka", "APPEND a"}), 0);
    EXPECT_EQ(AddExtraItem(ini.path, {"B", "/kb", ""}), 1);
    EXPECT_EQ(AddExtraItem(ini.path, {"C", "/kc", "x;y"}), 2);
    EXPECT_TRUE(RemoveExtraItem(ini.path, "B"));
    EXPECT_EQ(ReadExtraItems(ini.path), QList<ExtraMenuItem>({{"A", "/ka", "APPEND a"}, {"C", "/kc", "x;y"}}));
    // Items live in sections numbered from 0. Removing B shifts C down into slot 1, so no
    // Item_Menu_2 section remains.
    EXPECT_FALSE(IniFile(ini.path).SectionExists("Item_Menu_2"));
    EXPECT_FALSE(RemoveExtraItem(ini.path, "nobody"));

    // Two items of one name: the lower-numbered goes.
    AddExtraItem(ini.path, {"A", "/second", ""});
    // The list is A(0), C(1), A(2). Removal by name takes the lowest index, so C and the newer A
    // are left.
    EXPECT_TRUE(RemoveExtraItem(ini.path, "A"));
    EXPECT_EQ(ReadExtraItems(ini.path), QList<ExtraMenuItem>({{"C", "/kc", "x;y"}, {"A", "/second", ""}}));

    // A section after a gap is never seen, and adding fills the gap.
    ini.Put("[Item_Menu_0]\nitem_name=X\n[Item_Menu_2]\nitem_name=Z\n");
    // Reading stops at the first missing section number. Item_Menu_1 is absent, so Item_Menu_2 is
    // never read and only X counts.
    EXPECT_EQ(ReadExtraItems(ini.path).size(), 1);
    // A new item takes the first free number, 1, not one past the highest section.
    EXPECT_EQ(AddExtraItem(ini.path, {"Y", "/y", ""}), 1);
}

TEST(ExtraIni, ItemAppendLines)
{
    // Pieces are split at semicolons and trimmed: "; TEXT HELP" becomes "TEXT HELP".
    EXPECT_EQ(SplitItemAppend("APPEND a; TEXT HELP;help"), QStringList({"APPEND a", "TEXT HELP", "help"}));
    // A semicolon inside double quotes does not split, so the quoted GRUB4DOS commands stay in one
    // piece.
    EXPECT_EQ(SplitItemAppend("APPEND --config-file=\"root (hd0,0);chainloader +1\";x"),
              QStringList({"APPEND --config-file=\"root (hd0,0);chainloader +1\"", "x"}));
    // Empty input gives no pieces rather than one empty piece.
    EXPECT_TRUE(SplitItemAppend("").isEmpty());
}

TEST(ExtraIni, MenuFilesAndResets)
{
    Ini ini;
    // With no menu file stored, the dialog starts in the parent of the program folder:
    // "/opt/velko/app" gives "/opt/velko".
    EXPECT_EQ(ExtraMenuDialogFolder(ini.path, ExtraKey::MenuIsolinux, "/opt/velko/app"), "/opt/velko");
    EXPECT_TRUE(StoreExtraMenuFile(ini.path, ExtraKey::MenuIsolinux, "/home/u/m/my.cfg"));
    // Storing the same file again returns false.
    EXPECT_FALSE(StoreExtraMenuFile(ini.path, ExtraKey::MenuIsolinux, "/home/u/m/my.cfg"));
    EXPECT_EQ(ExtraMenuDialogFolder(ini.path, ExtraKey::MenuIsolinux, "/opt/velko/app"), "/home/u/m");
    AddExtraPath(ini.path, ExtraKey::PersonalFiles, "/f1");
    AddExtraItem(ini.path, {"It", "/k", ""});

    ExtraMenuState st = ReadExtraMenuState(ini.path);
    EXPECT_TRUE(st.resetMenuEnabled);
    EXPECT_TRUE(st.resetFilesEnabled);
    EXPECT_EQ(st.files, QStringList({"/f1"}));
    EXPECT_EQ(st.itemNames, QStringList({"It"}));

    // Both resets report success here. Afterwards both reset buttons are disabled, yet the item
    // names are unchanged: neither reset removes the Item_Menu sections.
    EXPECT_TRUE(ResetExtraMenu(ini.path));
    EXPECT_TRUE(ResetExtraPersonal(ini.path));
    st = ReadExtraMenuState(ini.path);
    EXPECT_FALSE(st.resetMenuEnabled);
    EXPECT_FALSE(st.resetFilesEnabled);
    EXPECT_EQ(st.itemNames, QStringList({"It"}));
}
