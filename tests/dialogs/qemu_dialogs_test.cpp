// The QEMU and drive settings dialogs, driven by object name: the VGA card,
// the virtual hard disk (made by the real qemu-img) and the black list.
#include "core/ini.h"
#include "dialogs/buildvhd.h"
#include "dialogs/formbl.h"
#include "dialogs/vga.h"
#include "scripted_prompts.h"
#include "testutil.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Looks a child widget up by object name and records a non-fatal failure that names it when none
// is found, so the report says which name the dialog lacked; the pointer is returned either way
// and callers use it at once.
template <class T>
T* Child(QWidget* w, const char* name)
{
    T* child = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Shows the dialog and runs the pending events once, so work that show() queued has run before the
// test reads the widgets.
template <class D>
void Show(D& d)
{
    d.show();
    QApplication::processEvents();
}

// Each test gets a fresh program folder and its own scripted prompts, so settings written by one
// test are not seen by another; the INI under test is CFG/VELKO.ini inside that folder.
class QemuDialogs : public ::testing::Test {
protected:
    QString Ini() const { return app.path() + "/CFG/VELKO.ini"; }
    // Reads a key back with "<absent>" as the default, which lets a check tell a missing key from
    // one written empty.
    QString Read(const char* section, const char* key) const
    {
        return IniFile(Ini()).ReadString(section, key, "<absent>");
    }
    TempProgramFolder app;
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(QemuDialogs, VgaShowsTheStoredCardAndSavesOnlyAKnownOne)
{
    // One row per run: what the INI holds before the dialog opens, what the combo must show, what
    // the user leaves typed, whether Save accepts and what the key holds afterwards.
    struct Case {
        const char* stored; // nullptr: no key
        int shownIndex;
        QString shownText;
        QString typed; // what the user leaves in the list (empty: unchanged)
        bool saved;
        QString written;
    };
    // Traced: no key shows index 1 "cirrus" and Save writes it; "vmware" shows index 2 and typing
    // "std" saves "std"; "Cirrus" in another letter case matches no item, so the index is -1 with
    // empty text, Save refuses and the stored value stays; a leading blank in " std" or an unknown
    // "virtio" is refused the same way.
    const QList<Case> cases{
        {nullptr, 1, "cirrus", {}, true, "cirrus"},
        {"std", 0, "std", {}, true, "std"},
        {"vmware", 2, "vmware", "std", true, "std"},
        // Another letter case or an unknown card shows nothing chosen; Save
        // then wants a card.
        {"Cirrus", -1, "", {}, false, "Cirrus"},
        {"qxl", -1, "", "vmware", true, "vmware"},
        {"std", 0, "std", "virtio", false, "std"},
        {"std", 0, "std", " std", false, "std"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // The key is deleted before each row so a value written by the previous row's Save cannot
        // carry into this one.
        IniFile ini(Ini());
        ini.DeleteKey("Qemu", "VGA");
        if (c.stored)
            ini.WriteString("Qemu", "VGA", c.stored);
        TVGA d(app.path());
        Show(d);
        auto* combo = Child<QComboBox>(&d, "ComboVGA");
        EXPECT_EQ(combo->currentIndex(), c.shownIndex);
        EXPECT_EQ(combo->currentText(), c.shownText);
        // The list holds three cards, at indices 0 std, 1 cirrus and 2 vmware, as the rows above
        // rely on.
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(Child<QLabel>(&d, "LabelVGA")->text(), "Set Qemu VGA Graphic Card");
        EXPECT_EQ(Child<QPushButton>(&d, "BtnSave")->text(), "Save");
        EXPECT_EQ(Child<QPushButton>(&d, "BtnClear")->text(), "Clear");
        // setEditText replaces the editable combo's text without choosing an item, as a user
        // typing in it would.
        if (!c.typed.isEmpty())
            combo->setEditText(c.typed);
        Child<QPushButton>(&d, "BtnSave")->click();
        // A refused Save keeps the dialog open and shows NoteLabel; an accepted one hides both, so
        // the three checks move together.
        EXPECT_EQ(d.Result().saved, c.saved);
        EXPECT_EQ(d.isVisible(), !c.saved);
        EXPECT_EQ(Child<QLabel>(&d, "NoteLabel")->isVisible(), !c.saved);
        EXPECT_EQ(Read("Qemu", "VGA"), c.written);
    }
    // Clear writes nothing.
    IniFile(Ini()).WriteString("Qemu", "VGA", "std");
    // Clear after picking another item must leave the stored "std" untouched and report nothing
    // saved.
    TVGA d(app.path());
    Show(d);
    Child<QComboBox>(&d, "ComboVGA")->setCurrentIndex(2);
    Child<QPushButton>(&d, "BtnClear")->click();
    EXPECT_FALSE(d.Result().saved);
    EXPECT_EQ(Read("Qemu", "VGA"), "std");
}

TEST_F(QemuDialogs, VgaFollowsTheFontSizeRule)
{
    // The textsize setting drives the point size of every one of the four widgets checked below.
    IniFile(Ini()).WriteString("Settings", "textsize", "14");
    TVGA d(app.path());
    Show(d);
    for (const char* name : {"LabelVGA", "ComboVGA", "BtnSave", "BtnClear"})
        EXPECT_EQ(Child<QWidget>(&d, name)->font().pointSize(), 14) << name;
}

namespace {
// qemu-img runs as a job: Save is enabled again once the dialog went on.
[[nodiscard]] testing::AssertionResult SaveAndWait(TBuildVHD& d)
{
    // Save stays disabled while qemu-img runs as a job; the wait polls until it is enabled again,
    // for at most 120000 ms, since a large image can take that long.
    auto* save = Child<QPushButton>(&d, "BtnSave");
    save->click();
    return VELKO_WAITED_FOR(save->isEnabled(), 120000);
}
} // namespace

TEST_F(QemuDialogs, BuildVhdMakesTheImageWithQemuImg)
{
    // The real qemu-img must be on PATH; without it the test is skipped rather than failed.
    if (QStandardPaths::findExecutable("qemu-img").isEmpty())
        GTEST_SKIP() << "no qemu-img";
    TBuildVHD d(app.path(), prompts);
    Show(d);
    auto* format = Child<QComboBox>(&d, "DiskImageFormat_Combo");
    auto* memory = Child<QComboBox>(&d, "DiskImageMemory_Combo");
    EXPECT_EQ(format->currentText(), "qcow2");
    EXPECT_EQ(memory->currentText(), "512 Mb");
    EXPECT_EQ(Child<QLabel>(&d, "DiskImageFormat")->text(), "Format");
    EXPECT_EQ(Child<QLabel>(&d, "DiskImageMemory")->text(), "Memory");
    // Seven sizes are offered, the default being 512 Mb.
    EXPECT_EQ(memory->count(), 7);
    format->setCurrentText("vmdk");
    memory->setCurrentText("16 Gb");
    const QString file = app.path() + "/disks/test hd"; // no suffix: the format's is added
    QDir().mkpath(app.path() + "/disks");
    // The next file chooser the dialog opens gets this path as the user's answer.
    prompts.QueueFile(file);
    ASSERT_TRUE(SaveAndWait(d));
    ASSERT_TRUE(d.Result().saved) << AllMessages(prompts).toStdString();
    EXPECT_EQ(d.Result().path, file + ".vmdk");
    const auto asked = prompts.CallsOf("chooseFile");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].title, "Choose a name - Virtual HD");
    EXPECT_EQ(asked[0].filters, QStringList{"Virtual HD (*.vmdk)"});

    // qemu-img's own JSON report checks the result: the format and a virtual size of 16 Gb, that
    // is 16 × 1024³ = 17179869184 bytes.
    QProcess info;
    info.start("qemu-img", {"info", "--output=json", file + ".vmdk"});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QJsonObject o = QJsonDocument::fromJson(info.readAllStandardOutput()).object();
    EXPECT_EQ(o.value("format").toString(), "vmdk");
    EXPECT_EQ(o.value("virtual-size").toInteger(), 16LL * 1024 * 1024 * 1024);
    // The image path and the enable flag are written only after qemu-img succeeded, as the failure
    // cases below confirm.
    EXPECT_EQ(Read("Qemu", "PositionVirtualHD"), file + ".vmdk");
    EXPECT_EQ(Read("Qemu", "EnableVHD"), "1");
}

TEST_F(QemuDialogs, BuildVhdRefusesBadInputAndWritesNothingOnFailure)
{
    if (QStandardPaths::findExecutable("qemu-img").isEmpty())
        GTEST_SKIP() << "no qemu-img";
    struct Case {
        const char* format;
        const char* size;
        bool asksFile;
    };
    // A typed size without a number, a format qemu-img is not asked for.
    for (const Case& c : {Case{"vdi", "1 Gb", false}, Case{"qcow2", "lots", false}, Case{"raw", "0 Mb", false}}) {
        // Clearing the recorded calls makes CallsOf count only this row's prompts.
        prompts.Clear();
        TBuildVHD d(app.path(), prompts);
        Show(d);
        Child<QComboBox>(&d, "DiskImageFormat_Combo")->setCurrentText(c.format);
        Child<QComboBox>(&d, "DiskImageMemory_Combo")->setCurrentText(c.size);
        ASSERT_TRUE(SaveAndWait(d));
        // Every row is refused before any file chooser: asksFile is false throughout, so the last
        // check requires no chooseFile call.
        EXPECT_TRUE(d.isVisible()) << c.format << " " << c.size;
        EXPECT_TRUE(Child<QLabel>(&d, "NoteLabel")->isVisible());
        EXPECT_EQ(prompts.CallsOf("chooseFile").isEmpty(), !c.asksFile);
    }
    // Cancelled: nothing made or written, the dialog closes.
    {
        prompts.Clear();
        TBuildVHD d(app.path(), prompts);
        Show(d);
        // A queued nullopt answers the chooser as if the user cancelled it.
        prompts.QueueFile(std::nullopt);
        ASSERT_TRUE(SaveAndWait(d));
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.Result().saved);
        EXPECT_EQ(Read("Qemu", "PositionVirtualHD"), "<absent>");
    }
    // A folder qemu-img cannot write to: its message, no keys, the dialog stays.
    {
        const QString folder = app.path() + "/readonly";
        QDir().mkpath(folder);
        // ReadOnlyBind makes the folder unwritable; the ASSERT on ok() stops the test when that
        // could not be arranged.
        ReadOnlyBind ro(folder);
        ASSERT_TRUE(ro.ok());
        prompts.Clear();
        TBuildVHD d(app.path(), prompts);
        Show(d);
        prompts.QueueFile(folder + "/hd.qcow2");
        ASSERT_TRUE(SaveAndWait(d));
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.Result().saved);
        // The message comes from qemu-img, so only the words "Read-only" are checked, ignoring
        // case.
        ASSERT_EQ(prompts.CallsOf("message").size(), 1);
        EXPECT_TRUE(prompts.CallsOf("message")[0].text.contains("Read-only", Qt::CaseInsensitive))
            << prompts.CallsOf("message")[0].text.toStdString();
        EXPECT_EQ(Read("Qemu", "PositionVirtualHD"), "<absent>");
        EXPECT_EQ(Read("Qemu", "EnableVHD"), "<absent>");
    }
}

TEST_F(QemuDialogs, BuildVhdWithoutQemuImgNamesThePackage)
{
    // PATH is saved and then replaced by an empty temporary folder so that no qemu-img can be
    // found.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    TBuildVHD d(app.path(), prompts);
    Show(d);
    ASSERT_TRUE(SaveAndWait(d));
    // The original PATH is put back right after Save, before the checks, so later tests find
    // qemu-img again.
    qputenv("PATH", path);
    ASSERT_EQ(prompts.CallsOf("message").size(), 1);
    EXPECT_EQ(prompts.CallsOf("message")[0].text,
              "qemu-img not installed. Install it from repository! (sudo apt-get install qemu-utils)");
    EXPECT_TRUE(prompts.CallsOf("chooseFile").isEmpty());
    EXPECT_EQ(Read("Qemu", "EnableVHD"), "<absent>");
}

TEST_F(QemuDialogs, BlackListTicksStoredLettersAndSavesThemInOrder)
{
    struct Case {
        const char* stored; // nullptr: no key
        QString ticked;     // letters ticked when shown
        QString tick;       // letters the user ticks then
        QString written;
    };
    // Traced: "zCxC" ticks only C, since lower-case letters and repeats are ignored; saves write
    // the ticked letters in A-to-Z order, so ticking Z, Y, X writes "XYZ" and adding A to "CDZ"
    // writes "ACDZ".
    const QList<Case> cases{
        {nullptr, "", "", ""},
        {"zCxC", "C", "", "C"},
        {"CDZ", "CDZ", "A", "ACDZ"},
        {"", "", "ZYX", "XYZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        IniFile ini(Ini());
        ini.DeleteKey("USB", "BLUnit");
        if (c.stored)
            ini.WriteString("USB", "BLUnit", c.stored);
        TFormBL d(app.path());
        Show(d);
        QString shown;
        // The boxes are named "Check" plus a capital letter; reading them from A to Z builds the
        // ticked string in that order.
        for (char l = 'A'; l <= 'Z'; ++l)
            if (Child<QCheckBox>(&d, QByteArray("Check").append(l).constData())->isChecked())
                shown += QChar(l);
        EXPECT_EQ(shown, c.ticked);
        EXPECT_EQ(Child<QLabel>(&d, "LabelDescr")->text(), "Choose the Unit that you want hide:");
        for (QChar l : c.tick)
            Child<QCheckBox>(&d, QByteArray("Check").append(char(l.unicode())).constData())->setChecked(true);
        Child<QPushButton>(&d, "BtnSave")->click();
        EXPECT_TRUE(d.Result().saved);
        EXPECT_EQ(Read("USB", "BLUnit"), c.written);
    }
    IniFile(Ini()).WriteString("USB", "BLUnit", "Q");
    TFormBL d(app.path());
    Show(d);
    // Ticking A and then pressing Clear must leave the stored "Q".
    Child<QCheckBox>(&d, "CheckA")->setChecked(true);
    Child<QPushButton>(&d, "BtnClear")->click();
    EXPECT_FALSE(d.Result().saved);
    EXPECT_EQ(Read("USB", "BLUnit"), "Q");
}
