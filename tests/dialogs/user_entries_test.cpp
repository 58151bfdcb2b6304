// The editors of the user's own entries: the Extra ISOs (TFormExtra), the
// useful software (TFormOther), the further Windows images (TFormWIN) and the
// free Extra menu items (TFormExtraItem). Inputs go in by object name, the
// files are read back by the program's own readers.
#include "bootmenu/extra_ini.h"
#include "core/catalog_readers.h"
#include "core/cipher.h"
#include "core/iso_lists.h"
#include "core/po_file.h"
#include "core/xmlfile.h"
#include "dialogs/formextra.h"
#include "dialogs/formextraitem.h"
#include "dialogs/formother.h"
#include "dialogs/formwin.h"
#include "dialogs/user_entries.h"
#include "window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Data key put into the program context and passed to every ciphered read and write, so the test
// can load what the dialogs write.
const QString kKey = QStringLiteral("VelkoTallimorKey");

template <class T>
T* Child(QWidget* w, const char* name)
{
    T* child = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Returns the label's text only while the label is not hidden, so an error label that is off reads
// as empty; isHidden does not depend on the dialog being shown, so this works after the dialog
// closed too.
QString Text(QWidget* w, const char* label)
{
    QLabel* l = Child<QLabel>(w, label);
    return l && !l->isHidden() ? l->text() : QString();
}

// setText emits the edit's change signal as typing does, which is what clears a shown error text
// (see the ISO name check further down).
void Set(QWidget* w, const char* edit, const QString& text) { Child<QLineEdit>(w, edit)->setText(text); }

// The base catalog the readers match derivata against.
SoftwareList BaseCatalog()
{
    // Three bases for the reader to match derivata against, while BaseNames offers only two of
    // them to the dialogs.
    SoftwareList der;
    for (const char* name : {"Casper_DER", "Debian_live_DER", "Windows_PE_DER"}) {
        auto e = std::make_shared<Software>();
        e->Name = QString::fromLatin1(name);
        der << e;
    }
    return der;
}

// The dialogs' derivata combo is filled from these two names, which is why its count is 2.
QStringList BaseNames() { return {QStringLiteral("Casper_DER"), QStringLiteral("Debian_live_DER")}; }

class UserEntries : public ::testing::Test {
protected:
    // The key and the scripted prompts go into the shared context before any test builds a dialog
    // or reads a catalog.
    void SetUp() override
    {
        app.Context().keys.dataKey = kKey;
        app.Context().prompts = scripted;
    }
    QString Cfg(const QString& name) const { return app.path() + "/CFG/" + name; }
    // Reads the Extra catalog through the program's own reader, resolving derivata against
    // BaseCatalog.
    SoftwareList Extra() { return LoadCatalog(app.Context(), ExtraCatalogName, BaseCatalog()); }
    SoftwareList Useful() { return LoadSoftwareCatalog(app.Context(), QStringLiteral("QEB_SOF_my.xml")); }
    // The decrypted XML text, for checks on the written markup itself.
    QString ExtraXml() { return QString::fromUtf8(LoadCipheredXml(Cfg(ExtraCatalogName), kKey)); }

    std::unique_ptr<TFormExtra> AddDialog()
    {
        // The factory's result is held in a unique_ptr, so each reassignment of d in a test
        // destroys the dialog before it.
        std::unique_ptr<TFormExtra> d(TFormExtra::CreateAdd(app.path(), kKey, *scripted, BaseNames(), nullptr));
        d->show();
        return d;
    }
    std::unique_ptr<TFormExtra> ModifyDialog(const Software& entry)
    {
        std::unique_ptr<TFormExtra> d(
            TFormExtra::CreateModify(app.path(), kKey, *scripted, BaseNames(), entry, nullptr));
        d->show();
        return d;
    }
    // Fills the add dialog: kind "derived:<base>" or "mode:<n>".
    void Fill(TFormExtra* d, const QString& name, const QString& iso, const QString& kind)
    {
        Set(d, "EditName", name);
        Set(d, "EditNameISO", iso);
        // "mode:<n>" clicks RadioMode and picks ComboMode index n; "derived:<base>" sets the
        // derivata combo's text; an empty kind leaves both as they are, which the first refusal
        // row uses to get "Choose a derivate".
        if (kind.startsWith("mode:")) {
            Child<QRadioButton>(d, "RadioMode")->click();
            Child<QComboBox>(d, "ComboMode")->setCurrentIndex(kind.mid(5).toInt());
        } else if (kind.startsWith("derived:")) {
            Child<QComboBox>(d, "ComboDerivata")->setCurrentText(kind.mid(8));
        }
    }
    // Adds an entry without the dialog, through AddExtraEntry with a fixed clock and a random
    // source returning the given number, so IDs and folder names are exact: mode 0 with random 5
    // gives ID "s-ex-ISO-0-5" and a folder of "M0" plus the clock's fourteen digits.
    SaveOutcome AddMode(const QString& name, const QString& iso, int mode, int random = 7)
    {
        ExtraEntryValues v;
        v.name = name;
        v.nameISO = iso;
        v.derived = false;
        v.mode = mode;
        return AddExtraEntry(Cfg(ExtraCatalogName), kKey, v,
                             {QDateTime({2024, 5, 6}, {7, 8, 9}), [random] { return random; }});
    }

    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
};

} // namespace

// ---- the checks ----------------------------------------------------------------

TEST(UserEntryChecks, FileNamesNamesLinksCategories)
{
    // plain is PlainFileName with blanks allowed, plainNoBlank the same with blanks refused,
    // menuSafe is MenuSafeName.
    struct Case {
        QString name;
        bool plain;        // a plain file name where blanks are allowed
        bool plainNoBlank; // on boot lines
        bool menuSafe;     // as an entry's name
    };
    // "../x.iso" and "a/b.iso" fail both file checks yet pass MenuSafeName, as do "'" and ";";
    // quotes, "$(", "|", backslash, tab and newline fail all three; "&", a non-ASCII letter and a
    // 300-character name pass all three.
    const QList<Case> cases = {
        {"ubuntu.iso", true, true, true},
        {"my file.iso", true, false, true},
        {"../x.iso", false, false, true},
        {"a/b.iso", false, false, true},
        {"a\\b.iso", false, false, false},
        {"it's.iso", false, false, true},
        {"say \"hi\".iso", false, false, false},
        {"$(x).iso", false, false, false},
        {"a;b.iso", false, false, true},
        {"a|b.iso", false, false, false},
        {"a\tb.iso", false, false, false},
        {"a\nb", false, false, false},
        {".", false, false, true},
        {"..", false, false, true},
        {"A&B.iso", true, true, true},
        {QString::fromUtf8("caf\xc3\xa9.iso"), true, true, true},
        {QString(300, 'x') + ".iso", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(PlainFileName(c.name, false), c.plain);
        EXPECT_EQ(PlainFileName(c.name, true), c.plainNoBlank);
        EXPECT_EQ(MenuSafeName(c.name), c.menuSafe);
    }
    // A scheme is added only when none is present, and an empty link stays empty.
    EXPECT_EQ(WithLinkScheme("example.org"), "http://example.org");
    EXPECT_EQ(WithLinkScheme("https://x"), "https://x");
    EXPECT_EQ(WithLinkScheme("ftp://x/y"), "ftp://x/y");
    EXPECT_EQ(WithLinkScheme(""), "");
    // Empty pieces go and leading blanks are trimmed, but a trailing blank stays, as in "tools ".
    EXPECT_EQ(SplitCategories("linux;  rescue;;tools ; "), QStringList({"linux", "rescue", "tools "}));
    // Case is ignored, and only the very end of the name counts.
    EXPECT_TRUE(EndsWithOneOf("A.IsO", {".iso", ".img"}));
    EXPECT_FALSE(EndsWithOneOf("a.iso.bak", {".iso", ".img"}));
}

TEST(UserEntryChecks, ExtractionFolderKeepsToPlainCharacters)
{
    const QDateTime t({2024, 1, 2}, {3, 4, 5});
    // The folder is three characters, from the name or from the base when one is given
    // ("Casper_DER" gives "Cas"), with blanks, dots, slashes and non-ASCII letters each made "_",
    // then the time as fourteen digits from year down to seconds.
    EXPECT_EQ(NewExtractionFolder("Ubuntu", "", t), "Ubu20240102030405");
    EXPECT_EQ(NewExtractionFolder("My 2024", "", t), "My_20240102030405");
    EXPECT_EQ(NewExtractionFolder("../2024", "", t), "___20240102030405");
    EXPECT_EQ(NewExtractionFolder("Ab", "Casper_DER", t), "Cas20240102030405");
    EXPECT_EQ(NewExtractionFolder(QString::fromUtf8("\xc3\xa9t\xc3\xa9"), "", t), "_t_20240102030405");
}

TEST(UserEntryChecks, ModeRulesAndTheirMarkers)
{
    // For every mode both rule variants must map back to the same mode, and the last rule is
    // Uninstall, under /_ISO_ for automenu and under /Extra otherwise.
    for (int mode = 0; mode < ExtraModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const QList<Rule> rules = ExtraModeRules(mode, false);
        EXPECT_EQ(ExtraModeOfRules(rules), mode);
        EXPECT_EQ(ExtraModeOfRules(ExtraModeRules(mode, true)), mode);
        EXPECT_EQ(rules.last().Name, "Uninstall");
        EXPECT_EQ(rules.last().Value, mode == ModeAutomenu ? "/_ISO_/name_iso" : "/Extra/name_iso");
    }
    // The placeholders name_software and name_iso stay literal in the stored rules.
    EXPECT_EQ(ExtraModeRules(ModeMemdisk, false),
              (QList<Rule>{{"PathMenuISO", "name_software - memdisk|LINUX memdisk|INITRD /Extra/name_iso|iso"},
                           {"PathMenuUSB", "name_software - memdisk|LINUX memdisk|INITRD /Extra/name_iso|iso"},
                           {"Uninstall", "/Extra/name_iso"}}));
    EXPECT_EQ(
        ExtraModeRules(ModeGrub, false)[0].Value,
        "name_software - GRUB|kernel /boot/grub/grub.exe|--config-file=\"find --set-root  --ignore-floppies "
        "/Extra/name_iso ; map --heads=0 --sectors-per-track=0 /Extra/name_iso (hd32); map --hook; chainloader (hd32)");
    EXPECT_EQ(
        ExtraModeRules(ModeAutomenu, false),
        (QList<Rule>{{"PathMenuUSB",
                      "Automenu USB folder _ISO_|KERNEL /_ISO_/BOOT/grub.exe|--config-file=/_ISO_/BOOT/ISO-Extra.lst"},
                     {"Uninstall", "/_ISO_/name_iso"}}));
    // For automenu the true variant differs only in its caption, "-USB-" instead of "USB".
    EXPECT_EQ(ExtraModeRules(ModeAutomenu, true)[0].Value,
              "Automenu -USB- folder _ISO_|KERNEL /_ISO_/BOOT/grub.exe|--config-file=/_ISO_/BOOT/ISO-Extra.lst");
    EXPECT_EQ(ExtraModeRules(ModeEfi, false),
              (QList<Rule>{{"CreaMenuGRUB2",
                            "Extra\\name_iso.cfg|name_software - EFI|echo \" .. starting EFI name_iso\"|"
                            "chainloader /Extra/name_iso|# Testing EFI"},
                           {"Uninstall", "/Extra/name_iso"}}));
    // A PathMenuUSB line with "LINUX memdisk" and "iso raw" alone is read as memdisk raw; lines
    // that match no mode give -1.
    EXPECT_EQ(ExtraModeOfRules({{"PathMenuUSB", "x|LINUX memdisk|iso raw"}}), ModeMemdiskRaw);
    EXPECT_EQ(ExtraModeOfRules({{"PathMenuUSB", "x|something else"}, {"Uninstall", "/Extra/name_iso"}}), -1);
}

// ---- the Extra ISO editor ----------------------------------------------------------

TEST_F(UserEntries, ExtraDialogRefusesWhatItCannotStore)
{
    // The inputs and the text each error label must show, empty meaning that label stays off.
    struct Case {
        QString name, iso, kind;
        QString nameErr, isoErr, derivErr;
    };
    const QString noName = "Insert the name", noIso = "Insert the ISO name", bad = "False name ISO format";
    const QString chars = Tr(rsnamechars);
    // "boot.iso" in mode 5, the EFI mode, is refused since that mode takes only ".efi"; "my
    // file.iso" is refused for a mode entry although the derived entry below accepts "my
    // ubuntu*.iso"; "a;b.iso" and "it's.iso" are refused although MenuSafeName accepts them; names
    // with a quote, "|", "$", backslash or tab get the rsnamechars text.
    const QList<Case> cases = {
        {"", "", "", noName, noIso, "Choose a derivate"},
        {"Name", "a.iso.bak", "derived:Casper_DER", "", bad, ""},
        {"Name", "a.efi", "derived:Casper_DER", "", bad, ""},
        {"Name", "boot.iso", "mode:5", "", bad, ""},
        {"Name", "my file.iso", "mode:2", "", bad, ""},
        {"Name", "../x.iso", "derived:Casper_DER", "", bad, ""},
        {"Name", "$(x).iso", "derived:Casper_DER", "", bad, ""},
        {"Name", "a;b.iso", "mode:0", "", bad, ""},
        {"Name", "it's.iso", "mode:0", "", bad, ""},
        {"Say \"hi\"", "a.iso", "mode:0", chars, "", ""},
        {"a|b", "a.iso", "mode:0", chars, "", ""},
        {"$HOME", "a.iso", "mode:0", chars, "", ""},
        {"back\\slash", "a.iso", "mode:0", chars, "", ""},
        {"tab\there", "a.iso", "mode:0", chars, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name + " / " + c.iso + " / " + c.kind).toStdString());
        auto d = AddDialog();
        Fill(d.get(), c.name, c.iso, c.kind);
        Child<QPushButton>(d.get(), "BtnSave")->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(Text(d.get(), "LabelNameErr"), c.nameErr);
        EXPECT_EQ(Text(d.get(), "LabelNameISOErr"), c.isoErr);
        EXPECT_EQ(Text(d.get(), "LabelDerivErr"), c.derivErr);
        // No refused save may create the catalog file.
        EXPECT_FALSE(QFileInfo::exists(Cfg(ExtraCatalogName)));
    }
    // A type ticked but not chosen.
    auto d = AddDialog();
    Fill(d.get(), "Name", "a.iso", "mode:0");
    // Ticking CheckType enables ComboType; saving with no type chosen then shows "Choose a type".
    Child<QCheckBox>(d.get(), "CheckType")->setChecked(true);
    EXPECT_TRUE(Child<QComboBox>(d.get(), "ComboType")->isEnabled());
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_EQ(Text(d.get(), "LabelTypeErr"), "Choose a type");
    // Typing hides the red text again.
    Set(d.get(), "EditNameISO", "x");
    // "x" has no image suffix, so it is still a bad ISO name.
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_EQ(Text(d.get(), "LabelNameISOErr"), bad);
    Set(d.get(), "EditNameISO", "x.iso");
    // A text change alone turns the ISO error off again, before any Save.
    EXPECT_TRUE(Text(d.get(), "LabelNameISOErr").isEmpty());
    // Exit writes nothing.
    Child<QPushButton>(d.get(), "BtnExit")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(QFileInfo::exists(Cfg(ExtraCatalogName)));
}

TEST_F(UserEntries, ExtraDialogWritesEntriesTheCatalogReaderReads)
{
    // A derived entry with every field: the first of a missing file.
    auto d = AddDialog();
    // Add mode labels the button "Save"; modify mode labels it "Modify".
    EXPECT_EQ(Child<QPushButton>(d.get(), "BtnSave")->text(), "Save");
    EXPECT_EQ(Child<QComboBox>(d.get(), "ComboDerivata")->count(), 2);
    Fill(d.get(), "My Ubuntu & co", "my ubuntu*.iso", "derived:Casper_DER");
    Set(d.get(), "EditVersion", "24.04");
    Set(d.get(), "EditHelp", "Help text");
    Set(d.get(), "EditDown", "https://example.org/u.iso");
    Set(d.get(), "EditHome", "example.org");
    Set(d.get(), "EditCat", "linux;  rescue;;tools");
    Set(d.get(), "EditNote", "A note");
    Child<QCheckBox>(d.get(), "CheckType")->setChecked(true);
    Child<QComboBox>(d.get(), "ComboType")->setCurrentText("Utility");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->Result().saved);
    // Save writes the link with its added scheme back into the edit, so the user sees what was
    // stored.
    EXPECT_EQ(Child<QLineEdit>(d.get(), "EditHome")->text(), "http://example.org");
    // The catalog file did not exist; the first save creates it with an <extra> root.
    EXPECT_TRUE(ExtraXml().contains("<extra>")) << ExtraXml().toStdString();

    // A memdisk entry with only what is required.
    d = AddDialog();
    Fill(d.get(), "Net", "IPXE.ISO", "mode:2");
    Set(d.get(), "EditHome", "https://ipxe.org");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_FALSE(d->isVisible());

    // An EFI entry: only ".efi" passes.
    d = AddDialog();
    Fill(d.get(), "Shell", "BOOTX64.EFI", "mode:5");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_FALSE(d->isVisible());

    // Entries come back in the order they were added.
    const SoftwareList list = Extra();
    ASSERT_EQ(list.size(), 3);
    const Software& u = *list[0];
    // The ID is "s-ex-", then the base's three letters "Cas", the entry's counter 0, then a random
    // number from 1 to 100.
    EXPECT_TRUE(QRegularExpression("^s-ex-Cas-0-([1-9][0-9]?|100)$").match(u.ID).hasMatch()) << u.ID.toStdString();
    EXPECT_EQ(u.Name, "My Ubuntu & co");
    EXPECT_EQ(u.NameISO, "my ubuntu*.iso");
    EXPECT_TRUE(u.IsDerived);
    EXPECT_EQ(u.Derivata, "Casper_DER");
    EXPECT_EQ(u.Version, "24.04");
    EXPECT_TRUE(u.HasTipo);
    EXPECT_EQ(u.Tipo, "Utility");
    EXPECT_EQ(u.TextHelp, "Help text");
    EXPECT_EQ(u.LinkDownload, "https://example.org/u.iso");
    EXPECT_EQ(u.LinkHome, "http://example.org");
    // Categories are capitalised and empty pieces dropped.
    EXPECT_EQ(*u.Categories, QStringList({"Linux", "Rescue", "Tools"}));
    EXPECT_EQ(u.Note, "A note");
    // The folder comes from the entry's own name, "My " with the blank made "_", while the ID
    // carries the base's letters.
    EXPECT_TRUE(QRegularExpression("^My_\\d{14}$").match(u.DirEstrazione).hasMatch()) << u.DirEstrazione.toStdString();
    // A derived entry keeps a single rule, Uninstall naming its DirEstrazione.
    EXPECT_EQ(u.Rules, (QList<Rule>{{"Uninstall", "DirEstrazione"}}));

    const Software& n = *list[1];
    // Mode entries carry "ISO" where derived ones carry the base's letters; the counter after it
    // is the next in the catalog.
    EXPECT_TRUE(n.ID.startsWith("s-ex-ISO-1-")) << n.ID.toStdString();
    EXPECT_FALSE(n.IsDerived);
    EXPECT_FALSE(n.HasTipo);
    EXPECT_EQ(n.LinkHome, "https://ipxe.org");
    EXPECT_EQ(n.Rules, ExtraModeRules(ModeMemdisk, false));
    EXPECT_TRUE(n.Version.isEmpty());
    EXPECT_TRUE(n.Categories->isEmpty());

    EXPECT_TRUE(list[2]->ID.startsWith("s-ex-ISO-2-"));
    EXPECT_EQ(list[2]->Rules, ExtraModeRules(ModeEfi, false));

    // A name or an ISO name another entry has is refused on add.
    d = AddDialog();
    Fill(d.get(), "Net", "other.iso", "mode:2");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    // A duplicate name is refused here; the next fill keeps the ISO name of another entry with a
    // new name, and gets the ISO name error instead.
    EXPECT_EQ(Text(d.get(), "LabelNameErr"), "Name already assigned");
    Fill(d.get(), "Net 2", "IPXE.ISO", "mode:2");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_EQ(Text(d.get(), "LabelNameISOErr"), "Name ISO already assigned");
    EXPECT_EQ(Extra().size(), 3);
}

TEST_F(UserEntries, EachModeWritesItsRulesAndIdsNeverRepeat)
{
    // One entry per mode with random fixed at 5, so every ID is exact; the EFI mode needs ".efi".
    for (int mode = 0; mode < ExtraModeCount; ++mode)
        ASSERT_EQ(AddMode("M" + QString::number(mode),
                          "m" + QString::number(mode) + (mode == ModeEfi ? ".efi" : ".iso"), mode, 5),
                  SaveOutcome::Saved);
    SoftwareList list = Extra();
    ASSERT_EQ(list.size(), ExtraModeCount);
    for (int mode = 0; mode < ExtraModeCount; ++mode) {
        SCOPED_TRACE(mode);
        const Software& e = *list[mode];
        // Automenu IDs use "AUT", every other mode "ISO", and the counter equals the mode because
        // entries were added in mode order.
        EXPECT_EQ(e.ID, (mode == ModeAutomenu ? "s-ex-AUT-" : "s-ex-ISO-") + QString::number(mode) + "-5");
        EXPECT_EQ(e.Rules, ExtraModeRules(mode, false));
        EXPECT_EQ(e.DirEstrazione, "M" + QString::number(mode) + "20240506070809");
    }
    // The first entry goes; the next one must not take the ID of the last.
    // The user deletes the first entry; the catalog keeps its own top element.
    ASSERT_TRUE(MarkUninstalled(Cfg(ExtraCatalogName), "s-ex-ISO-0-5", {kKey}, Cfg("uninstalled.ini")));
    EXPECT_TRUE(ExtraXml().startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><extra>")) << ExtraXml().toStdString();
    ASSERT_EQ(AddMode("Again", "again.iso", ModeGrub, 5), SaveOutcome::Saved);
    list = Extra();
    QSet<QString> ids;
    for (const SoftwarePtr& e : list)
        ids << e->ID;
    EXPECT_EQ(ids.size(), list.size());
    EXPECT_EQ(list.last()->ID, "s-ex-ISO-6-5");
}

TEST_F(UserEntries, ModifyKeepsIdFolderKindAndMovesTheEntryToTheEnd)
{
    ASSERT_EQ(AddMode("Raw", "raw.img", ModeMemdiskRaw), SaveOutcome::Saved);
    ASSERT_EQ(AddMode("Auto", "auto.iso", ModeAutomenu), SaveOutcome::Saved);
    ASSERT_EQ(AddMode("Third", "third.iso", ModeGrub), SaveOutcome::Saved);
    // Raw is the first of the three entries added above.
    const SoftwarePtr raw = Extra()[0];

    // The stored mode is shown, the kind cannot change.
    auto d = ModifyDialog(*raw);
    EXPECT_EQ(Child<QPushButton>(d.get(), "BtnSave")->text(), "Modify");
    // Modify shows the stored mode and disables both radios and both combos, so the kind cannot
    // change.
    EXPECT_TRUE(Child<QRadioButton>(d.get(), "RadioMode")->isChecked());
    EXPECT_EQ(Child<QComboBox>(d.get(), "ComboMode")->currentText(), "memdisk in RAM - raw");
    for (const char* fixed : {"RadioMode", "RadioDerivata", "ComboMode", "ComboDerivata"})
        EXPECT_FALSE(Child<QWidget>(d.get(), fixed)->isEnabled()) << fixed;
    EXPECT_EQ(Child<QLineEdit>(d.get(), "EditNameISO")->text(), "raw.img");

    // Another entry's name, then its ISO name: refused, nothing written.
    const QByteArray before = ReadWholeFile(Cfg(ExtraCatalogName));
    Set(d.get(), "EditName", "Auto");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_EQ(Text(d.get(), "LabelNameErr"), "Name already assigned");
    Set(d.get(), "EditName", "Raw 2");
    Set(d.get(), "EditNameISO", "third.iso");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_EQ(Text(d.get(), "LabelNameISOErr"), "Name ISO already assigned");
    EXPECT_EQ(ReadWholeFile(Cfg(ExtraCatalogName)), before);

    Set(d.get(), "EditNameISO", "raw2.img");
    Set(d.get(), "EditHelp", "now with help");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    // The modified entry moves to the end, keeping its ID, folder and the memdisk raw rules in
    // their true variant.
    EXPECT_FALSE(d->isVisible());
    SoftwareList list = Extra();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->Name, "Auto");
    EXPECT_EQ(list[1]->Name, "Third");
    const Software& m = *list[2];
    EXPECT_EQ(m.ID, raw->ID);
    EXPECT_EQ(m.DirEstrazione, raw->DirEstrazione);
    EXPECT_EQ(m.Name, "Raw 2");
    EXPECT_EQ(m.NameISO, "raw2.img");
    EXPECT_EQ(m.TextHelp, "now with help");
    EXPECT_EQ(m.Rules, ExtraModeRules(ModeMemdiskRaw, true));

    // The auto-menu entry gets the second caption on modify.
    d = ModifyDialog(*list[0]);
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Extra().last()->Rules, ExtraModeRules(ModeAutomenu, true));
}

// The note beside a choice that starts GRUB4DOS, in English and Italian.
const QString kGrub4dosNote = "This needs GRUB4DOS, which this program does not ship: builds keep such an entry in the "
                              "boot menus only when the loader it names (grub.exe or grldr) is on the drive or in the "
                              "image.";
const QString kGrub4dosNoteIt = "Questo richiede GRUB4DOS, che questo programma non fornisce: le creazioni mantengono "
                                "una voce simile nei menu di avvio solo se il caricatore che nomina (grub.exe o grldr) "
                                "è sull'unità o nell'immagine.";

// The modes that start GRUB4DOS stay in the list (stored entries rely on
// them); beside the list a note says, while one of them is the mode
// chosen, that builds keep such an entry only with its loader there. In
// Italian too.
TEST_F(UserEntries, TheGrub4dosModesSayTheyNeedTheirLoader)
{
    // The note shows only while RadioMode is checked and the mode is GRUB, GRUB in RAM or
    // automenu.
    const QString note = kGrub4dosNote;
    auto d = AddDialog();
    EXPECT_EQ(Child<QComboBox>(d.get(), "ComboMode")->count(), ExtraModeCount);
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), ""); // a derived entry, whatever the idle mode list shows
    Child<QRadioButton>(d.get(), "RadioMode")->click();
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), note); // "GRUB", the first mode
    for (int mode = 0; mode < ExtraModeCount; ++mode) {
        SCOPED_TRACE(mode);
        Child<QComboBox>(d.get(), "ComboMode")->setCurrentIndex(mode);
        const bool needs = mode == ModeGrub || mode == ModeGrubRam || mode == ModeAutomenu;
        EXPECT_EQ(Text(d.get(), "LabelModeNote"), needs ? note : QString());
    }
    Child<QComboBox>(d.get(), "ComboMode")->setCurrentIndex(ModeGrubRam);
    // Back to a derived entry the note goes, though the combo still holds a GRUB mode.
    Child<QRadioButton>(d.get(), "RadioDerivata")->click();
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), "");
    // Such an entry is still saved as before.
    Fill(d.get(), "Grub one", "grub.iso", "mode:0");
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), note);
    // The note is read whole, and the dialog's buttons stay in it.
    QCoreApplication::processEvents();
    QLabel* shown = Child<QLabel>(d.get(), "LabelModeNote");
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
    const QWidget* save = Child<QWidget>(d.get(), "BtnSave");
    EXPECT_LE(save->mapTo(d.get(), QPoint(0, save->height())).y(), d->height());
    // A screenshot is saved only when the screenshot variable names a folder.
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(d->grab().save(dir + "/extra-editor-grub4dos-note.png"));
    }
    Child<QPushButton>(d.get(), "BtnSave")->click();
    ASSERT_FALSE(d->isVisible());
    ASSERT_EQ(Extra().size(), 1);
    EXPECT_EQ(Extra()[0]->Rules, ExtraModeRules(ModeGrub, false));

    // A stored entry shows its mode, and the note with it.
    ASSERT_EQ(AddMode("Memdisk one", "memdisk.iso", ModeMemdisk), SaveOutcome::Saved);
    // Extra()[0] is the GRUB entry the dialog saved, [1] the memdisk one added after it.
    d = ModifyDialog(*Extra()[0]);
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), note);
    d = ModifyDialog(*Extra()[1]);
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), "");

    // Italian is loaded from the assembled program's languages folder and reset with empty
    // arguments before the test ends.
    ASSERT_FALSE(ApplyLanguage(AssembledProgramFolder() + "/languages", "it").isEmpty());
    d = ModifyDialog(*Extra()[0]);
    EXPECT_EQ(Text(d.get(), "LabelModeNote"), kGrub4dosNoteIt);
    ApplyLanguage(QString(), QString());
}

TEST_F(UserEntries, ModifyKeepsAKindItCannotShow)
{
    // A derived entry whose base entry left the base catalog, and a mode
    // entry whose boot lines match no mode.
    const QString xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<extra>\n"
                        "<software name=\"Gone\" ID=\"s-ex-Arc-0-3\" nameISO=\"arch.iso\" derivata=\"Arch_DER\">"
                        "<regole><regola name=\"DirEstrazione\">" +
                        EncipherString("Arc20200101000000", kKey) + "</regola><regola name=\"Uninstall\">" +
                        EncipherString("DirEstrazione", kKey) +
                        "</regola></regole></software>\n"
                        "<software name=\"Odd\" ID=\"s-ex-ISO-1-4\" nameISO=\"odd.iso\">"
                        "<regole><regola name=\"DirEstrazione\">" +
                        EncipherString("Odd20200101000000", kKey) + "</regola><regola name=\"PathMenuUSB\">" +
                        EncipherString("Odd|KERNEL /x|APPEND y", kKey) + "</regola><regola name=\"Uninstall\">" +
                        EncipherString("/Extra/name_iso", kKey) + "</regola></regole></software>\n</extra>\n";
    SaveCipheredXml(Cfg(ExtraCatalogName), xml.toUtf8(), kKey);
    for (const QString name : {"Gone", "Odd"}) {
        SCOPED_TRACE(name.toStdString());
        SoftwarePtr entry;
        for (const SoftwarePtr& e : Extra())
            if (e->Name == name)
                entry = e;
        ASSERT_TRUE(entry);
        const QList<Rule> rules = entry->Rules;
        auto d = ModifyDialog(*entry);
        // Only the name changes; the ID, rules and folder must come back as read, for both
        // entries.
        Set(d.get(), "EditName", name + " changed");
        Child<QPushButton>(d.get(), "BtnSave")->click();
        EXPECT_FALSE(d->isVisible()) << Text(d.get(), "LabelNameISOErr").toStdString();
        const SoftwarePtr m = Extra().last();
        EXPECT_EQ(m->Name, name + " changed");
        EXPECT_EQ(m->ID, entry->ID);
        EXPECT_EQ(m->Rules, rules);
        EXPECT_EQ(m->DirEstrazione, entry->DirEstrazione);
    }
    // The unknown base's name survives the rewrite.
    EXPECT_TRUE(ExtraXml().contains("derivata=\"Arch_DER\""));
}

// Hostile values are refused with their message or stored whole; no value
// makes a folder outside the drive's own, and the file stays readable.
TEST_F(UserEntries, HostileValuesAreRefusedOrStoredWhole)
{
    const QString longName = QString(300, QLatin1Char('n'));
    const QString e9 = QString::fromUtf8("Caf\xc3\xa9");
    // Names stored whole: "&", path parts, 300 characters, a non-ASCII letter, markup and a quote.
    // Each ISO name is built from the name's length, which differs for all six, so none clashes.
    const QList<QString> kept = {"A & B", "../../etc", longName, e9, "<tag attr='x'>", "quote's"};
    for (const QString& name : kept) {
        SCOPED_TRACE(name.left(20).toStdString());
        auto d = AddDialog();
        Fill(d.get(), name, "x" + QString::number(name.size()) + ".iso", "derived:Debian_live_DER");
        Set(d.get(), "EditHelp", QString(500, QLatin1Char('h')));
        Child<QPushButton>(d.get(), "BtnSave")->click();
        EXPECT_FALSE(d->isVisible());
    }
    const SoftwareList list = Extra();
    ASSERT_EQ(list.size(), kept.size());
    for (int i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(list[i]->Name, kept[i]);
        EXPECT_EQ(list[i]->TextHelp.size(), 500);
        // Every folder is three characters from letters, digits, "_" and "-" followed by fourteen
        // digits, so "../../etc" cannot reach outside.
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{3}\\d{14}$").match(list[i]->DirEstrazione).hasMatch())
            << list[i]->DirEstrazione.toStdString();
    }
}

TEST_F(UserEntries, AFailedWriteKeepsTheOldCatalogAndTheDialogOpen)
{
    ASSERT_EQ(AddMode("First", "first.iso", ModeGrub), SaveOutcome::Saved);
    const QByteArray before = ReadWholeFile(Cfg(ExtraCatalogName));
    // The catalog folder is made unwritable once one entry exists.
    ReadOnlyBind ro(app.path() + "/CFG");
    ASSERT_TRUE(ro.ok());
    auto d = AddDialog();
    Fill(d.get(), "Second", "second.iso", "mode:0");
    Child<QPushButton>(d.get(), "BtnSave")->click();
    EXPECT_TRUE(d->isVisible());
    // The dialog reports one message and stays open, while AddExtraEntry called directly throws
    // UserEntryError; the file's bytes are unchanged either way.
    ASSERT_EQ(scripted->CallsOf("message").size(), 1);
    EXPECT_TRUE(scripted->CallsOf("message")[0].text.startsWith("The entry was not saved: "));
    EXPECT_EQ(ReadWholeFile(Cfg(ExtraCatalogName)), before);
    EXPECT_THROW(AddMode("Third", "third.iso", ModeGrub), UserEntryError);
    EXPECT_EQ(ReadWholeFile(Cfg(ExtraCatalogName)), before);
}

// ---- the useful-software editor -------------------------------------------------------

TEST_F(UserEntries, UsefulSoftwareDialogTable)
{
    struct Case {
        QString name, file;
        QString nameErr, fileErr;
    };
    // File names reuse the "False name ISO format" text; a newline in the name gets the control
    // character text.
    const QList<Case> refused = {
        {"", "", "Insert the name", "Insert the software name"},
        {"Name", "../tool.exe", "", "False name ISO format"},
        {"Name", "a|b.exe", "", "False name ISO format"},
        {"Name", "$(x).exe", "", "False name ISO format"},
        {"Li\nne", "tool.exe", "Control characters are not allowed", ""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE((c.name + " / " + c.file).toStdString());
        TFormOther d(app.path(), kKey, *scripted);
        d.show();
        Set(&d, "EditName", c.name);
        Set(&d, "EditNameISO", c.file);
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Text(&d, "LabelNameErr"), c.nameErr);
        EXPECT_EQ(Text(&d, "LabelNameISOErr"), c.fileErr);
    }
    EXPECT_FALSE(QFileInfo::exists(Cfg("QEB_SOF_my.xml")));

    // Fills and saves a dialog, returning whether it closed and the two error texts joined; the
    // version is set only with a note, and the note goes into EditHelp, which is read back as
    // Note.
    auto add = [&](const QString& name, const QString& file, const QString& home, const QString& cats,
                   const QString& note) {
        TFormOther d(app.path(), kKey, *scripted);
        d.show();
        Set(&d, "EditName", name);
        Set(&d, "EditNameISO", file);
        Set(&d, "EditVersion", note.isEmpty() ? "" : "1.0");
        Set(&d, "EditHome", home);
        Set(&d, "EditCat", cats);
        Set(&d, "EditHelp", note);
        Child<QPushButton>(&d, "BtnSave")->click();
        return std::make_pair(!d.isVisible(), Text(&d, "LabelNameErr") + Text(&d, "LabelNameISOErr"));
    };
    EXPECT_EQ(add("Seven & Zip", "7z.exe", "7-zip.org", "archives; tools;;", "Note kept").first, true);
    EXPECT_EQ(add("Bare", "bare.exe", "", "", "").first, true);
    EXPECT_EQ(add("Third", "third.exe", "https://t", "", "").first, true);
    EXPECT_EQ(add("Seven & Zip", "other.exe", "", "", "").second, "Name already assigned");
    EXPECT_EQ(add("Other", "7z.exe", "", "", "").second, "Name ISO already assigned");

    const SoftwareList list = Useful();
    ASSERT_EQ(list.size(), 3);
    // IDs are "s-sofmy-ISO-" plus a counter from 0.
    EXPECT_EQ(list[0]->ID, "s-sofmy-ISO-0");
    EXPECT_EQ(list[0]->Name, "Seven & Zip");
    EXPECT_EQ(list[0]->NameISO, "7z.exe");
    EXPECT_EQ(list[0]->LinkHome, "http://7-zip.org");
    EXPECT_EQ(*list[0]->Categories, QStringList({"Archives", "Tools"}));
    EXPECT_EQ(list[0]->Note, "Note kept");
    EXPECT_EQ(list[0]->Version, "1.0");
    EXPECT_EQ(list[2]->ID, "s-sofmy-ISO-2");
    EXPECT_EQ(list[2]->LinkHome, "https://t");
    const QString xml = QString::fromUtf8(LoadCipheredXml(Cfg("QEB_SOF_my.xml"), kKey));
    EXPECT_TRUE(xml.contains("<softeng>"));
    // An entry with only a name and a file is written with an empty <infos /> element.
    EXPECT_TRUE(xml.contains("<software name=\"Bare\" ID=\"s-sofmy-ISO-1\" nameFile=\"bare.exe\"><infos /></software>"))
        << xml.toStdString();

    // After a deletion the next ID is still a new one.
    ASSERT_TRUE(MarkUninstalled(Cfg("QEB_SOF_my.xml"), "s-sofmy-ISO-0", {kKey}, Cfg("uninstalled.ini")));
    EXPECT_EQ(add("Fourth", "fourth.exe", "", "", "").first, true);
    EXPECT_EQ(Useful().last()->ID, "s-sofmy-ISO-3");
}

// ---- the Windows entry editor --------------------------------------------------------

TEST_F(UserEntries, WindowsDialogIdsNamesAndPaths)
{
    // A catalog whose "Windows 11" name and "win11.iso" file later rows must not reuse.
    const QString catalog = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<windows data=\"2026-12-01-10:00\">\n"
                            "<software ID=\"s-win-Ins-0001-01\" name=\"Windows 10\" nameISO=\"Win10*.iso\"/>\n"
                            "<software ID=\"s-win-Ins-0003-01\" name=\"Windows 11\" nameISO=\"win11.iso\"/>\n"
                            "</windows>\n";
    SaveCipheredXml(Cfg(WindowsCatalogName), catalog.toUtf8(), kKey);
    // The template pre-fills EditName, and its IsoVersion is stored as <version>.
    Software templ;
    templ.ID = "s-win-Ins-0001-01";
    templ.Name = "Windows 10";
    templ.IsoVersion = "22H2";
    QTemporaryDir isos;
    // A real file, with a blank in its name, in a temporary folder.
    const QString iso = isos.path() + "/my win.iso";
    WriteWholeFile(iso, "x");

    struct Case {
        QString name, path;
        QString nameErr, isoErr;
    };
    // A relative path is refused ("from /"); a ".part" suffix and a quote are refused; the last
    // two rows clash with the catalog.
    const QList<Case> refused = {
        {"", "", "Insert the name", "Insert the ISO name"},
        {"Mine", "win.iso", "", "Give the full path of the ISO, from /"},
        {"Mine", "/isos/win.iso.part", "", "False name ISO format"},
        {"Mine", "/isos/it's.iso", "", "False name ISO format"},
        {"Say \"x\"", "/isos/w.iso", Tr(rsnamechars), ""},
        {"Windows 11", "/isos/w.iso", "Name already assigned", ""},
        {"Mine", "/isos/win11.iso", "", "Name ISO already assigned"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE((c.name + " / " + c.path).toStdString());
        TFormWIN d(app.path(), kKey, *scripted, templ);
        d.show();
        EXPECT_EQ(Child<QLineEdit>(&d, "EditName")->text(), "Windows 10");
        Set(&d, "EditName", c.name);
        Set(&d, "EditISO", c.path);
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Text(&d, "LabelNameErr"), c.nameErr);
        EXPECT_EQ(Text(&d, "LabelISOErr"), c.isoErr);
    }
    EXPECT_FALSE(QFileInfo::exists(Cfg("iso_loaded.xml")));

    auto save = [&](const QString& name, const QString& path) {
        TFormWIN d(app.path(), kKey, *scripted, templ);
        d.show();
        Set(&d, "EditName", name);
        Set(&d, "EditISO", path);
        Set(&d, "EditHelp", "help of " + name);
        Child<QPushButton>(&d, "BtnSave")->click();
        return d.Result().id;
    };
    // The first into a missing file takes the whole ID and "0"; then the
    // stem and the smallest free number.
    EXPECT_EQ(save("Mine", iso), "s-win-Ins-0001-010");
    EXPECT_EQ(save("Mine 2", "/isos/B.IMG"), "s-win-Ins-0001-011");
    EXPECT_EQ(save("Mine 3", "/isos/c.iso"), "s-win-Ins-0001-012");
    const QString xml = QString::fromUtf8(LoadCipheredXml(Cfg("iso_loaded.xml"), kKey));
    // The path is split into the file name and its folder with a trailing slash.
    EXPECT_TRUE(xml.contains("<software ID=\"s-win-Ins-0001-010\"><name>Mine</name><nameIso>my win.iso</nameIso>"
                             "<pathIso>" +
                             isos.path() +
                             "/</pathIso><version>22H2</version>"
                             "<TextHelp>help of Mine</TextHelp></software>"))
        << xml.toStdString();
    // WindowsIdStem drops the trailing "-x" part.
    EXPECT_EQ(WindowsIdStem("s-win-XP-0001-01-x"), "s-win-XP-0001-01");
    EXPECT_EQ(WindowsIdStem("s-win-Ins-0001-01-x"), "s-win-Ins-0001-01");

    // Choosing a file already bound is refused and keeps the path typed.
    TFormWIN d(app.path(), kKey, *scripted, templ);
    d.show();
    Set(&d, "EditISO", "/isos/typed.iso");
    // The chooser returns the file the first save already bound: refused, and the typed path
    // stays.
    scripted->QueueFile(iso);
    Child<QPushButton>(&d, "BtnChoose")->click();
    EXPECT_EQ(Text(&d, "LabelISOErr"), "Name ISO already assigned");
    EXPECT_EQ(Child<QLineEdit>(&d, "EditISO")->text(), "/isos/typed.iso");
    ASSERT_EQ(scripted->CallsOf("chooseFile").size(), 1);
    EXPECT_EQ(scripted->CallsOf("chooseFile")[0].title, "Load ISO");
    EXPECT_EQ(scripted->CallsOf("chooseFile")[0].filters, QStringList({"Image Disk (*.iso)", "Disk Image (*.img)"}));
    // A free file fills the edit.
    scripted->QueueFile(isos.path() + "/new.iso");
    Child<QPushButton>(&d, "BtnChoose")->click();
    EXPECT_EQ(Child<QLineEdit>(&d, "EditISO")->text(), isos.path() + "/new.iso");
    // Exit writes nothing.
    const QByteArray before = ReadWholeFile(Cfg("iso_loaded.xml"));
    Child<QPushButton>(&d, "BtnExit")->click();
    EXPECT_EQ(ReadWholeFile(Cfg("iso_loaded.xml")), before);
}

// ---- the free Extra menu item -------------------------------------------------------------

// The item editor's kernel field has the Extra editor's note beside it
// while the kernel names GRUB4DOS's loader, its default one too; the
// default stays /boot/grub.exe. In Italian too.
TEST_F(UserEntries, TheExtraItemSaysWhenItsKernelNeedsGrub4dos)
{
    TFormExtraItem d(app.path(), *scripted);
    d.show();
    // The default kernel already names GRUB4DOS's loader, so the note shows at once.
    EXPECT_EQ(Child<QLineEdit>(&d, "EditKernel")->text(), "/boot/grub.exe");
    EXPECT_TRUE(Child<QLabel>(&d, "LabelKernelNote")->isVisible());
    EXPECT_EQ(Text(&d, "LabelKernelNote"), kGrub4dosNote);
    // grldr with or without a device prefix, and grub.exe in any letter case, show the note;
    // "grub.exe.gz" does not, so only the name's end counts; an empty kernel shows none.
    const struct {
        const char* kernel;
        bool note;
    } cases[] = {
        {"/boot/vmlinuz", false},    {"/GRLDR", true},       {"(hd0,0)/grldr", true},  {"", false},
        {"/Extra/plpbt.bin", false}, {"grub.exe.gz", false}, {"/BOOT/Grub.EXE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kernel);
        Set(&d, "EditKernel", c.kernel);
        EXPECT_EQ(Child<QLabel>(&d, "LabelKernelNote")->isVisible(), c.note);
    }
    // The note is read whole, and the dialog's buttons stay in it.
    Set(&d, "EditKernel", "/boot/grub.exe");
    QCoreApplication::processEvents();
    QLabel* shown = Child<QLabel>(&d, "LabelKernelNote");
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));
    const QWidget* save = Child<QWidget>(&d, "BtnSave");
    EXPECT_LE(save->mapTo(&d, QPoint(0, save->height())).y(), d.height());
    if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
        EXPECT_TRUE(d.grab().save(dir + "/extra-item-grub4dos-note.png"));
    }

    ASSERT_FALSE(ApplyLanguage(AssembledProgramFolder() + "/languages", "it").isEmpty());
    TFormExtraItem italian(app.path(), *scripted);
    italian.show();
    EXPECT_EQ(Text(&italian, "LabelKernelNote"), kGrub4dosNoteIt);
    ApplyLanguage(QString(), QString());
}

TEST_F(UserEntries, ExtraItemDialogChecksAndAppendsSections)
{
    // The file the item editor appends its sections to.
    const QString ini = ExtraIniPath(app.path());
    {
        TFormExtraItem d(app.path(), *scripted);
        d.show();
        EXPECT_EQ(Child<QLineEdit>(&d, "EditKernel")->text(), "/boot/grub.exe");
        // The default append text, left open with a quote for the user's config path.
        EXPECT_EQ(Child<QLineEdit>(&d, "EditAppend")->text(), "APPEND --config-file=\"");
        Set(&d, "EditKernel", "");
        Set(&d, "EditAppend", "");
        // All three fields empty give three errors at once.
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_EQ(Text(&d, "LabelNameErr"), "Insert the name");
        EXPECT_EQ(Text(&d, "LabelKernelErr"), "Insert the path of kernel");
        EXPECT_EQ(Text(&d, "LabelAppendErr"), "Insert append");
        // A bell character is refused as control; a lone blank counts as a filled kernel and
        // append.
        Set(&d, "EditName", "Bell\a");
        Set(&d, "EditKernel", " ");
        Set(&d, "EditAppend", " ");
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_EQ(Text(&d, "LabelNameErr"), "Control characters are not allowed");
        EXPECT_TRUE(Text(&d, "LabelKernelErr").isEmpty());
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(QFileInfo::exists(ini));
    }
    // Three saves append three sections in order; the defaults are stored as shown and the
    // 300-character name is kept whole.
    for (const QString& name : QStringList{"First", "Second & more", QString(300, QLatin1Char('i'))}) {
        TFormExtraItem d(app.path(), *scripted);
        d.show();
        Set(&d, "EditName", name);
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_FALSE(d.isVisible());
    }
    const QList<ExtraMenuItem> items = ReadExtraItems(ini);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (ExtraMenuItem{"First", "/boot/grub.exe", "APPEND --config-file=\""}));
    EXPECT_EQ(items[1].name, "Second & more");
    EXPECT_EQ(items[2].name.size(), 300);
}
