// The settings' decisions without the window: a recording stand-in shows
// which marks, keys, sizes and dialogs each menu item leads to.
#include "core/program_settings.h"
#include "mainwindow/controllers/settings_controller.h"
#include "window_fixture.h"

#include <QHash>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Records each request the controller makes of the view: marks, enabled states, panel texts,
// edited keys, applied font sizes and drive searches; Tabs, Selection and Build throw
// std::logic_error, so a menu path that reaches them fails the test instead of running on.
class RecordingWindow : public SettingsView {
public:
    explicit RecordingWindow(ProgramContext& program) : program_(program) {}

    ProgramContext& Program() override { return program_; }
    void Wire(MenuId item, const std::function<void()>& handler) override { handlers[item] = handler; }
    // An item never set reads as unchecked, because QHash::value returns false for a missing key.
    bool ItemChecked(MenuId item) const override { return marks.value(item); }
    void SetItemChecked(MenuId item, bool on) override { marks[item] = on; }
    void SetItemEnabled(MenuId item, bool on) override { enabled[item] = on; }
    QString StatusPanelText(int panel) const override { return panels.value(panel); }
    void SetStatusPanelText(const QString& text, int panel) override { panels[panel] = text; }
    void SearchDrives() override { ++searches; }
    CatalogTabs& Tabs() override { throw std::logic_error("no catalog tabs here"); }
    SelectionController& Selection() override { throw std::logic_error("no selection here"); }
    BuildController& Build() override { throw std::logic_error("no build here"); }
    void EditValue(const QString& key) override { edited << key; }
    void ShowLanguages(const QStringList&, const QString&, const std::function<void(const QString&)>&) override {}
    void ShowTitle() override {}
    void RetranslateCaptions() override {}
    void ApplyFontSize(int pointSize) override { fontSizes << pointSize; }
    void ShowHints() override {}

    QHash<MenuId, std::function<void()>> handlers;
    QHash<MenuId, bool> marks, enabled;
    QHash<int, QString> panels;
    QStringList edited;
    QList<int> fontSizes;
    int searches = 0;

private:
    ProgramContext& program_;
};

// Member order matters: app is built before window, whose constructor takes app.Context(), and
// window before settings, which takes ownership of it; the raw window pointer stays usable for as
// long as settings lives.
struct Settings {
    TempProgramFolder app;
    RecordingWindow* window = new RecordingWindow(app.Context());
    SettingsController settings{std::unique_ptr<SettingsView>(window), nullptr};
    // Wire runs here so that every handler is in window->handlers before the first Click.
    Settings() { settings.Wire(); }
    // A click on a checkable item: its mark flips, then its handler runs.
    void Click(MenuId item, bool flips = true)
    {
        // The mark flips before the handler runs, so a handler reads the state after the click;
        // items that are not checkable pass flips = false and keep their mark.
        if (flips)
            window->marks[item] = !window->marks.value(item);
        // A failed ASSERT here leaves only Click, not the test, so the caller's next EXPECT still
        // runs.
        ASSERT_TRUE(window->handlers.contains(item)) << MenuName(item);
        window->handlers[item]();
    }
    // Builds a fresh ProgramSettings on the folder, so each check reads what was written there
    // rather than anything the controller holds.
    ProgramSettings Stored() const { return ProgramSettings(app.path()); }
};

} // namespace

TEST(SettingsLogic, SwitchesStoreTheirMarkAndSearchTheDrivesWhereTheListDependsOnIt)
{
    for (const SettingSwitch& s : SettingSwitches()) {
        SCOPED_TRACE(MenuName(s.item));
        Settings t;
        t.Click(s.item);
        EXPECT_TRUE(t.window->marks.value(s.item));
        EXPECT_TRUE(t.Stored().Read(s.key));
        t.Click(s.item);
        EXPECT_FALSE(t.window->marks.value(s.item));
        EXPECT_FALSE(t.Stored().Read(s.key));
        // A switch that searches does so on each of the two clicks, hence 2; otherwise there are
        // none.
        EXPECT_EQ(t.window->searches, s.searchDrivesAfter ? 2 : 0);
    }
}

TEST(SettingsLogic, DownloadPausesActOnlyFromAnUncheckedItem)
{
    Settings t;
    // MenuDown20 starts out as the chosen pause, so the click on MenuDown100 must clear its mark.
    t.window->marks[MenuId::MenuDown20] = true;
    t.Click(MenuId::MenuDown100);
    EXPECT_EQ(t.Stored().Read(Setting::DownloadPause), 100);
    EXPECT_FALSE(t.window->marks.value(MenuId::MenuDown20));
    EXPECT_TRUE(t.window->marks.value(MenuId::MenuDown100));
    // A click on the checked item would clear it: it stays, nothing stored.
    t.Click(MenuId::MenuDown100);
    EXPECT_TRUE(t.window->marks.value(MenuId::MenuDown100));
    EXPECT_EQ(t.Stored().Read(Setting::DownloadPause), 100);
}

TEST(SettingsLogic, FontCommandsHandTheWindowItsSizeAndStoreIt)
{
    struct Case {
        MenuId item;
        int applied;
        std::optional<int> stored;
    };
    // All cases run in order on one controller, so each size follows from the one before; the
    // reset applies StartPointSize and leaves no TextSize stored.
    const Case cases[] = {
        {MenuId::MenuFontIncrease, 12, 12}, {MenuId::MenuFontIncrease, 14, 14},
        {MenuId::MenuFontDecrease, 12, 12}, {MenuId::MenuFont25, 8, 8},
        {MenuId::MenuFont50, 6, 6},         {MenuId::MenuFontReset, SettingsController::StartPointSize, std::nullopt},
    };
    Settings t;
    for (const Case& c : cases) {
        SCOPED_TRACE(MenuName(c.item));
        t.Click(c.item, false);
        ASSERT_FALSE(t.window->fontSizes.isEmpty());
        // takeLast removes the size, so the next case sees only the size its own click applied.
        EXPECT_EQ(t.window->fontSizes.takeLast(), c.applied);
        EXPECT_EQ(t.settings.WindowPointSize(), c.applied);
        EXPECT_EQ(t.Stored().Has(Setting::TextSize), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(t.Stored().Read(Setting::TextSize), *c.stored);
        }
    }
}

TEST(SettingsLogic, ValueItemsOpenTheirDialogAndNtfsNeverStaysTicked)
{
    Settings t;
    t.app.Context().prompts = std::make_shared<ScriptedPrompts>();
    for (MenuId item :
         {MenuId::MenuISOTimeout, MenuId::MenuUSBTimeout, MenuId::MenuQEMUSetRAM, MenuId::MenuDownProxyParam})
        t.Click(item, false);
    // One key per click, in the order the items were clicked.
    EXPECT_EQ(t.window->edited, QStringList({"ISO", "USB", "memoryRAM", "proxy"}));
    // The click ticks NTFS, and its handler must clear the mark again.
    t.Click(MenuId::MenuUSBNTFS);
    EXPECT_FALSE(t.window->marks.value(MenuId::MenuUSBNTFS));
}
