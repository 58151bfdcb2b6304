// The single-text settings dialog in its settings modes: what it shows,
// what Save stores, what it refuses, and Clear.
#include "core/ini.h"
#include "core/secret_store.h"
#include "dialogs/insertText.h"
#include "scripted_prompts.h"
#include "testutil.h"
#include "unanswered_keyring.h"
#include "wait_for.h"
#include "widget_reach.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Each test gets its own program folder, scripted prompts and a MemorySecretStore installed for
// the whole program. TearDown removes the store so later tests do not reach it.
class InsertTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The true flag gives the note about the desktop keyring. A store built with false gives
        // the "this run only" note.
        secrets = std::make_shared<MemorySecretStore>(true);
        SetProgramSecrets(secrets);
    }
    void TearDown() override { SetProgramSecrets(nullptr); }
    QString IniPath() const { return app.path() + "/CFG/VELKO.ini"; }
    IniFile Ini() const { return IniFile(IniPath()); }

    std::unique_ptr<TInsertText> Open(const QString& mode)
    {
        auto d = std::make_unique<TInsertText>(app.path(), mode, prompts);
        d->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        return d;
    }
    template <class T>
    static T* Child(QWidget* w, const char* name)
    {
        // A missing widget is reported as a test failure, and nullptr is returned.
        T* child = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    static void Type(QLineEdit* edit, const QString& text)
    {
        // The old text is cleared and the new text is typed key by key, so the dialog receives it
        // as user input rather than through setText.
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }
    static void Save(TInsertText* d) { Child<QPushButton>(d, "BtnSave")->click(); }

    TempProgramFolder app;
    ScriptedPrompts prompts;
    std::shared_ptr<MemorySecretStore> secrets;
};

} // namespace

// ParseTimeoutSeconds turns a text in seconds into tenths. It trims blanks, takes a dot or a comma
// with at most one decimal, and allows 0 to 3600 seconds. For example, "12,5" gives 125, "1.25" is
// refused for its second decimal, and "3601" is refused as too long. TimeoutSecondsText goes the
// other way: 400 gives "40" and 125 gives "12.5".
TEST(InsertTextValues, TimeoutSecondsAndMemoryRules)
{
    struct Case {
        const char* typed;
        std::optional<int> tenths;
    };
    for (const Case& c :
         {Case{"40", 400}, Case{"0", 0}, Case{"25", 250}, Case{"12.5", 125}, Case{"12,5", 125}, Case{" 7 ", 70},
          Case{"3600", 36000}, Case{"3601", std::nullopt}, Case{"-5", std::nullopt}, Case{"1.25", std::nullopt},
          Case{"ten", std::nullopt}, Case{"", std::nullopt}, Case{"$10", std::nullopt}})
        EXPECT_EQ(ParseTimeoutSeconds(c.typed), c.tenths) << c.typed;
    EXPECT_EQ(TimeoutSecondsText(400), "40");
    EXPECT_EQ(TimeoutSecondsText(125), "12.5");
    EXPECT_EQ(TimeoutSecondsText(0), "0");
    struct Mem {
        const char* typed;
        std::optional<int> mb;
    };
    // ParseQemuMemory takes a whole number of megabytes from 32 to 65536. A sign, an exponent, hex
    // or a unit makes it refuse.
    for (const Mem& c : {Mem{"512", 512}, Mem{"32", 32}, Mem{"65536", 65536}, Mem{"31", std::nullopt},
                         Mem{"65537", std::nullopt}, Mem{"-512", std::nullopt}, Mem{"1e3", std::nullopt},
                         Mem{"512 MB", std::nullopt}, Mem{"", std::nullopt}, Mem{"0x200", std::nullopt}})
        EXPECT_EQ(ParseQemuMemory(c.typed), c.mb) << c.typed;
}

TEST_F(InsertTextTest, BootTimeoutShowsSecondsAndStoresTenths)
{
    for (const char* mode : {"ISO", "USB"}) {
        SCOPED_TRACE(mode);
        // The value is stored under Timeout plus the mode, in the section named by the mode. For
        // example, ISO uses TimeoutISO in [ISO].
        const QString key = QStringLiteral("Timeout") + mode;
        auto d = Open(mode);
        EXPECT_EQ(d->windowTitle(), "Set Boot Timeout");
        EXPECT_EQ(Child<QLabel>(d.get(), "LabelDescr")->text(),
                  QStringLiteral("Set timeout, in seconds, for boot ") + mode);
        auto* edit = Child<QLineEdit>(d.get(), "EditText");
        // With nothing stored, the field shows 40.
        EXPECT_EQ(edit->text(), "40") << "400 tenths when absent";
        EXPECT_FALSE(Child<QLineEdit>(d.get(), "EditText2")->isVisible());
        EXPECT_FALSE(Child<QPushButton>(d.get(), "Default1")->isVisible());
        EXPECT_EQ(Child<QPushButton>(d.get(), "BtnSave")->text(), "Save");
        EXPECT_EQ(Child<QPushButton>(d.get(), "BtnClear")->text(), "Clear");

        Type(edit, "twenty");
        Save(d.get());
        EXPECT_TRUE(d->isVisible()) << "a refused value keeps the dialog open";
        EXPECT_EQ(prompts.Messages().value(0), "Invalid format number");
        // A refused value writes nothing to the ini file.
        EXPECT_FALSE(Ini().ValueExists(mode, key));

        Type(edit, "25");
        Save(d.get());
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(d->Result().saved);
        // "25" seconds is stored as 250 tenths.
        EXPECT_EQ(Ini().ReadString(mode, key), "250");
        prompts.Clear();

        // Shown again: the stored tenths as seconds.
        auto again = Open(mode);
        // The stored 250 tenths is shown again as "25".
        EXPECT_EQ(Child<QLineEdit>(again.get(), "EditText")->text(), "25");
    }
}

TEST_F(InsertTextTest, ClearAndCloseStoreNothing)
{
    Ini().WriteInteger("Qemu", "memoryRAM", 1024);
    auto d = Open("memoryRAM");
    Type(Child<QLineEdit>(d.get(), "EditText"), "2048");
    Child<QPushButton>(d.get(), "BtnClear")->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->Result().saved);
    // Closing the window discards typed text just as Clear does.
    auto closed = Open("ISO");
    Type(Child<QLineEdit>(closed.get(), "EditText"), "5");
    closed->close();
    EXPECT_EQ(Ini().ReadInteger("Qemu", "memoryRAM", 0), 1024);
    EXPECT_FALSE(Ini().ValueExists("ISO", "TimeoutISO"));
    EXPECT_TRUE(prompts.Messages().isEmpty());
}

TEST_F(InsertTextTest, MemoryForQemuIsAWholeNumberInRange)
{
    auto d = Open("memoryRAM");
    EXPECT_EQ(d->windowTitle(), "Set Memory RAM");
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelDescr")->text(),
              "Set memory in Mb reserved for Qemu\nexample 128 for set 128 Mb");
    auto* edit = Child<QLineEdit>(d.get(), "EditText");
    // With nothing stored, the field shows 512, and nothing is written until Save succeeds.
    EXPECT_EQ(edit->text(), "512");
    // The refused values are 16 (below 32), 100000 (above 65536), -1 (signed) and 512.5 (not
    // whole). Each one gives a message.
    for (const char* refused : {"16", "100000", "-1", "512.5"}) {
        Type(edit, refused);
        Save(d.get());
        EXPECT_TRUE(d->isVisible()) << refused;
    }
    EXPECT_EQ(prompts.Messages().size(), 4);
    EXPECT_FALSE(Ini().ValueExists("Qemu", "memoryRAM"));
    Type(edit, "2048");
    Save(d.get());
    EXPECT_EQ(Ini().ReadString("Qemu", "memoryRAM"), "2048");
}

TEST_F(InsertTextTest, ProxyPasswordIsMaskedAndKeptOutOfTheProgramFolder)
{
    auto d = Open("proxy");
    EXPECT_EQ(d->windowTitle(), "Set proxy parameters");
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelDescr")->text(), "Set proxy username:");
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelDescr2")->text(), "Set proxy password:");
    auto* user = Child<QLineEdit>(d.get(), "EditText");
    auto* pass = Child<QLineEdit>(d.get(), "EditText2");
    EXPECT_TRUE(pass->isVisible());
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelNote")->text(), "The password is kept in the desktop keyring.");

    // A user name without a password is refused with this message, and so is a password without a
    // user name.
    Type(user, "alice");
    Save(d.get());
    EXPECT_EQ(prompts.Messages().value(0), "incomplete parameters");
    Type(user, "");
    Type(pass, "pw");
    Save(d.get());
    EXPECT_EQ(prompts.Messages().size(), 2);
    EXPECT_FALSE(Ini().ValueExists("Download", "proxy_user"));

    Type(user, "alice");
    Type(pass, "Sup3r-Secret!");
    Save(d.get());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(Ini().ReadString("Download", "proxy_user"), "alice");
    // Only the user name goes to the ini file. The password goes to the secret store under
    // ProxyPasswordKey.
    EXPECT_FALSE(Ini().ValueExists("Download", "proxy_pass"));
    EXPECT_EQ(secrets->Read(ProxyPasswordKey).value_or(""), "Sup3r-Secret!");
    // In no file of the program folder, logs included.
    QDirIterator it(app.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_FALSE(ReadWholeFile(file).contains("Sup3r-Secret!")) << file.toStdString();
    }
    // Shown again: the kept password, masked.
    auto again = Open("proxy");
    EXPECT_EQ(Child<QLineEdit>(again.get(), "EditText")->text(), "alice");
    EXPECT_EQ(Child<QLineEdit>(again.get(), "EditText2")->text(), "Sup3r-Secret!");
    EXPECT_EQ(Child<QLineEdit>(again.get(), "EditText2")->echoMode(), QLineEdit::Password);
    // The text is there, but the field's display shows only mask characters.
    EXPECT_FALSE(Child<QLineEdit>(again.get(), "EditText2")->displayText().contains("Secret"));
}

TEST_F(InsertTextTest, WithoutAKeyringThePasswordIsForThisRunOnly)
{
    // With this store, the password lives only in memory for the rest of the run.
    auto memory = std::make_shared<MemorySecretStore>(false);
    SetProgramSecrets(memory);
    auto d = Open("proxy");
    EXPECT_EQ(Child<QLabel>(d.get(), "LabelNote")->text(),
              "No desktop keyring: the password is kept for this run only.");
    Type(Child<QLineEdit>(d.get(), "EditText"), "bob");
    Type(Child<QLineEdit>(d.get(), "EditText2"), "pw2");
    Save(d.get());
    EXPECT_EQ(memory->Read(ProxyPasswordKey).value_or(""), "pw2");
    EXPECT_FALSE(Ini().ValueExists("Download", "proxy_pass"));
}

// UnansweredKeyring keeps each read request in asked until the test answers it. The dialog must
// open and take typing while the read is still pending.
TEST_F(InsertTextTest, TheDialogGoesOnWhileTheKeyringHasNotAnswered)
{
    struct Case {
        const char* typed; // before the answer; nullptr: nothing
        const char* shown; // in the password field once it came
    };
    // Large enough a font that the note, once it shows, needs more room.
    Ini().WriteString("Settings", "textsize", "14");
    for (const Case& c : {Case{nullptr, "kept-pw"}, Case{"typed-pw", "typed-pw"}}) {
        auto keyring = std::make_shared<UnansweredKeyring>();
        SetProgramSecrets(keyring);
        auto d = Open("proxy");
        bool turned = false;
        // The zero-delay timer fires after the events already queued, so the dialog has had one
        // turn of the event loop before the checks.
        QTimer::singleShot(0, d.get(), [&turned] { turned = true; });
        VELKO_WAIT_FOR(turned, 5000);
        auto* pass = Child<QLineEdit>(d.get(), "EditText2");
        auto* note = Child<QLabel>(d.get(), "LabelNote");
        // Before the answer, the password field is empty and the note is hidden.
        EXPECT_EQ(pass->text(), "");
        EXPECT_FALSE(note->isVisible());
        if (c.typed)
            Type(pass, c.typed);

        ASSERT_EQ(keyring->asked.size(), 1u);
        // When nothing was typed, the answer fills the field. When the user typed first, the typed
        // text stays.
        keyring->asked.front()(QStringLiteral("kept-pw"));
        EXPECT_EQ(pass->text(), c.shown);
        // The answer fills only the password field and never the user name.
        EXPECT_EQ(Child<QLineEdit>(d.get(), "EditText")->text(), "");
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), "The password is kept in the desktop keyring.");
        // The dialog grew for it: the note is whole, without scrolling.
        const QList<CutWidget> cut = CutWidgetsOnceLaidOut(d.get());
        EXPECT_TRUE(cut.isEmpty()) << cut;
        EXPECT_TRUE(SqueezedWidgets(d.get()).isEmpty()) << SqueezedWidgets(d.get()).join('\n').toStdString();
        auto* scroll = Child<QScrollArea>(d.get(), "DialogScroll");
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        // Answering the request does not start a second read.
        EXPECT_EQ(keyring->asked.size(), 1u);
    }
}

TEST_F(InsertTextTest, LookAndFontSize)
{
    struct Case {
        const char* stored; // nullptr: no key
        int size;
    };
    // A missing or non-numeric textsize gives point size 10. A size of 14 applies to every listed
    // button, edit and label.
    for (const Case& c : {Case{nullptr, 10}, Case{"14", 14}, Case{"big", 10}}) {
        if (c.stored)
            Ini().WriteString("Settings", "textsize", c.stored);
        auto d = Open("USB");
        for (const char* name :
             {"BtnSave", "BtnClear", "Default1", "Default2", "EditText2", "EditText", "LabelDescr2", "LabelDescr"})
            EXPECT_EQ(Child<QWidget>(d.get(), name)->font().pointSize(), c.size) << name;
        EXPECT_EQ(d->palette().color(QPalette::Window), QColor(41, 67, 119));
        EXPECT_EQ(Child<QLabel>(d.get(), "LabelDescr")->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_GE(d->width(), 420);
        EXPECT_GE(d->height(), 190);
    }
}

TEST_F(InsertTextTest, FurtherModesJoinThroughTheModeTable)
{
    EXPECT_TRUE(TInsertText::HasMode("proxy"));
    EXPECT_FALSE(TInsertText::HasMode("Demo_mode"));
    QString saved;
    // RegisterMode takes two functions. The first sets the dialog up when it opens. The second
    // runs on Save and returns true to accept.
    TInsertText::RegisterMode("Demo_mode", {[](TInsertText& d) {
                                                d.setWindowTitle("Demo");
                                                d.EditText()->setText("x");
                                                d.Default1()->show();
                                            },
                                            [&saved](TInsertText& d) {
                                                saved = d.EditText()->text();
                                                return true;
                                            }});
    auto d = Open("Demo_mode");
    EXPECT_EQ(d->windowTitle(), "Demo");
    EXPECT_TRUE(Child<QPushButton>(d.get(), "Default1")->isVisible());
    Save(d.get());
    // Save passed the field's text through the registered save function.
    EXPECT_EQ(saved, "x");
}

TEST_F(InsertTextTest, RunShowsItModallyAndReturnsTheResult)
{
    // The timer callback polls the top-level widgets every 10 ms until the dialog Run shows is
    // visible, then enters 15 and saves. It must be started before Run, because Run blocks until
    // the dialog closes.
    std::function<void()> answer = [&answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TInsertText*>(w); d && d->isVisible()) {
                d->findChild<QLineEdit*>("EditText")->setText("15");
                d->findChild<QPushButton*>("BtnSave")->click();
                return;
            }
        QTimer::singleShot(10, answer);
    };
    QTimer::singleShot(0, answer);
    const InsertTextResult r = TInsertText::Run(app.path(), "ISO", prompts, nullptr);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.mode, "ISO");
    // value is the stored form, so "15" seconds comes back as "150" tenths.
    EXPECT_EQ(r.value, "150");
    EXPECT_EQ(Ini().ReadString("ISO", "TimeoutISO"), "150");
}
