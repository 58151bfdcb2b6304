/*
 * Drives TSetPersistence, the dialog that picks a persistence file size for one live entry and
 * appends an "ID|size|overwrite" line to CFG/persistence.txt. The fixture builds the entry and
 * opens the dialog as the active window; its Type helper focuses the edit, replaces its text with
 * keystrokes and, when asked, moves focus away, so tests can press Save both while a number is
 * being typed and after the edit was left. Between them the tests cover the slider's 256–4000
 * range and its "N Mb" echo, the clamping of typed sizes, the line Save appends, nothing written
 * on Clear or close, and the message when the file cannot be written; IsIntegerText is checked on
 * its own.
 */
#include "core/ini.h"
#include "dialogs/setpersistence.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class SetPersistenceTest : public ::testing::Test {
protected:
    SetPersistenceTest()
    {
        entry.ID = "lnx-live-1";
        // The name carries markup so a test can check that the label shows it literally.
        entry.Name = "Live <b>Linux</b>";
    }
    // The answer file; tests remove it first wherever they must see only their own line.
    QString Answer() const { return app.path() + "/CFG/persistence.txt"; }

    // Shows a dialog for the entry, active, with the edit not yet focused.
    std::unique_ptr<TSetPersistence> Open()
    {
        // Waiting until the dialog is the active window lets the focus changes made by Type reach
        // the edit as focus-in and focus-out events.
        auto dialog = std::make_unique<TSetPersistence>(app.path(), entry, prompts);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }
    template <class T>
    static T* Child(QWidget* w, const char* name)
    {
        T* child = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Types into the edit as a user does: focus in, the text, focus out
    // (leave) or not.
    static void Type(TSetPersistence* d, const QString& text, bool leave)
    {
        auto* edit = Child<QLineEdit>(d, "EditPersistence");
        edit->setFocus();
        QApplication::processEvents();
        // On focus in the edit shows the bare slider value, "512" rather than "512 Mb", and the
        // check requires that before typing.
        EXPECT_EQ(edit->text(), QString::number(Child<QSlider>(d, "SizePersistence")->value()));
        // Selecting all first makes the keystrokes replace the whole text instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Moving focus to the checkbox is the "leave" that makes the dialog take the typed value
        // into the slider and the "N Mb" text.
        if (leave)
            Child<QCheckBox>(d, "CheckOverwrite")->setFocus();
        QApplication::processEvents();
    }

    TempProgramFolder app;
    ScriptedPrompts prompts;
    Software entry;
};

} // namespace

TEST(IsIntegerText, Cases)
{
    struct Case {
        const char* text;
        bool integer;
    };
    // A leading blank is accepted, "12 Mb", "1.5", a word and empty text are not, and 2147483648
    // is refused as one past the largest 32-bit signed int.
    for (const Case& c :
         {Case{"1024", true}, Case{"-5", true}, Case{" 12", true}, Case{"$400", true}, Case{"12 Mb", false},
          Case{"word", false}, Case{"", false}, Case{"2147483648", false}, Case{"1.5", false}})
        EXPECT_EQ(IsIntegerText(c.text), c.integer) << c.text;
}

TEST_F(SetPersistenceTest, ShowsTheEntryAndDeletesAStaleAnswer)
{
    // A stale answer is written first; opening the dialog must delete it.
    WriteWholeFile(Answer(), "lnx-live-1|4000|1\n");
    IniFile(app.path() + "/CFG/VELKO.ini").WriteString("Settings", "textsize", "13");
    auto d = Open();
    EXPECT_FALSE(QFile::exists(Answer()));
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelPersistence")->text(), "Set dimension of persistence file for:");
    auto* name = Child<QLabel>(d.get(), "LabelNameISO");
    EXPECT_EQ(name->text(), "Live <b>Linux</b>");
    // Plain text format makes "<b>" show as characters instead of bold.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->font().pointSize(), 13);
    auto* slider = Child<QSlider>(d.get(), "SizePersistence");
    EXPECT_EQ(slider->minimum(), 256);
    EXPECT_EQ(slider->maximum(), 4000);
    EXPECT_EQ(slider->value(), 512);
    EXPECT_EQ(Child<QLineEdit>(d.get(), "EditPersistence")->text(), "512 Mb");
    EXPECT_FALSE(Child<QCheckBox>(d.get(), "CheckOverwrite")->isChecked());
    EXPECT_EQ(Child<QPushButton>(d.get(), "btnSave")->text(), "Save");
    EXPECT_EQ(Child<QPushButton>(d.get(), "btnClear")->text(), "Clear");
    slider->setValue(1000);
    EXPECT_EQ(Child<QLineEdit>(d.get(), "EditPersistence")->text(), "1000 Mb");
}

TEST_F(SetPersistenceTest, TypedSizesAndSavedLines)
{
    struct Case {
        const char* typed; // nullptr: nothing typed
        bool leave;        // focus leaves the edit before Save
        bool overwrite;
        int slider;       // after typing
        const char* edit; // after typing
        const char* line; // written by Save
    };
    // Traced: 20000 stops the slider at its maximum 4000 and the edit reads "4000 Mb"; 100 goes to
    // the minimum 256; "word" leaves the slider at 512 and the text as typed, and Save writes 512;
    // 1024 typed without leaving leaves the slider at 512 and the edit "1024", yet Save writes
    // 1024.
    const Case cases[] = {
        {nullptr, false, false, 512, "512 Mb", "lnx-live-1|512|0\n"},
        {"1024", true, false, 1024, "1024 Mb", "lnx-live-1|1024|0\n"},
        {"20000", true, false, 4000, "4000 Mb", "lnx-live-1|4000|0\n"},
        {"100", true, true, 256, "256 Mb", "lnx-live-1|256|1\n"},
        {"word", true, false, 512, "word", "lnx-live-1|512|0\n"},
        // Save while the number is still being typed takes the number.
        {"1024", false, false, 512, "1024", "lnx-live-1|1024|0\n"},
        {nullptr, false, true, 512, "512 Mb", "lnx-live-1|512|1\n"},
    };
    for (const Case& c : cases) {
        QFile::remove(Answer());
        auto d = Open();
        if (c.typed)
            Type(d.get(), c.typed, c.leave);
        EXPECT_EQ(Child<QSlider>(d.get(), "SizePersistence")->value(), c.slider) << (c.typed ? c.typed : "-");
        EXPECT_EQ(Child<QLineEdit>(d.get(), "EditPersistence")->text(), c.edit) << (c.typed ? c.typed : "-");
        Child<QCheckBox>(d.get(), "CheckOverwrite")->setChecked(c.overwrite);
        Child<QPushButton>(d.get(), "btnSave")->click();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(ReadWholeFile(Answer()), QByteArray(c.line)) << (c.typed ? c.typed : "-");
    }
}

TEST_F(SetPersistenceTest, SaveAppendsAndClearWritesNothing)
{
    auto d = Open();
    // The file is written after the dialog opened and has no final newline; Save must add one
    // before appending its own line.
    WriteWholeFile(Answer(), "other|300|1");
    Child<QPushButton>(d.get(), "btnSave")->click();
    EXPECT_EQ(ReadWholeFile(Answer()), "other|300|1\nlnx-live-1|512|0\n");

    QFile::remove(Answer());
    auto cleared = Open();
    Type(cleared.get(), "2048", true);
    Child<QPushButton>(cleared.get(), "btnClear")->click();
    EXPECT_EQ(cleared->result(), QDialog::Rejected);
    EXPECT_FALSE(QFile::exists(Answer()));

    auto closed = Open();
    closed->close();
    EXPECT_FALSE(QFile::exists(Answer()));
}

TEST_F(SetPersistenceTest, AnAnswerThatCannotBeWrittenIsToldAndTheDialogStays)
{
    auto d = Open();
    // Putting a file where the CFG folder was makes persistence.txt unwritable, so Save must show
    // one message naming the file and keep the dialog open.
    QDir(app.path()).rename("CFG", "CFG.moved");
    WriteWholeFile(app.path() + "/CFG", "a file where the folder was");
    Child<QPushButton>(d.get(), "btnSave")->click();
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(prompts.CallsOf("message").size(), 1);
    EXPECT_TRUE(prompts.CallsOf("message")[0].text.contains("persistence.txt"));
}
