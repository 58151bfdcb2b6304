/*
 * Adapts the main window to the settings' view interface, so the settings logic can drive the
 * window without knowing its widgets. Most members pass the call straight to the TFormMain the
 * adapter refers to. The others do their own work on the form's widgets: they rebuild the language
 * menu, keep the chosen drive across a title change, re-apply translated texts, rescale fonts and
 * set the tool-tips. Only a reference to the form is held, so the form must outlive the adapter.
 */
#include "mainwindow/formmain_settings.h"

#include "bootmenu/extra_ini.h"
#include "dialogs/insertText.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/downloads_page.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"
#include "mainwindow/window_captions.h"

#include <QAction>
#include <QComboBox>
#include <QLayout>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>

namespace {
// The tool-tips of LoadHint.
constexpr ResString rshintburniso{"rshintburniso", "Burn ISO"};
constexpr ResString rshintstartdl{"rshintstartdl", "Start download"};
constexpr ResString rshintnumdl{"rshintnumdl", "Number of simultaneous downloads"};
constexpr ResString rshintsearchburn{"rshintsearchburn", "Search burner"};
constexpr ResString rshintextra{"rshintextra", "Extra"};
constexpr ResString rshintsearchusb{"rshintsearchusb", "Detect and select USB unit"};
// The %s is filled in by ShowHints with ISO or USB, so one string serves both test tools.
constexpr ResString rshinttestqemu{"rshinttestqemu", "Test %s with QEMU"};
// Filled the same way as the test hint, once for the USB tool and once for the ISO tool.
constexpr ResString rshintcreavelko{"rshintcreavelko", "Create VELKO %s"};
constexpr ResString rshintexit{"rshintexit", "Exit from VELKO"};
constexpr ResString rshintantivirus{"rshintantivirus", "Antivirus"};
constexpr ResString rshintutility{"rshintutility", "Utility"};
constexpr ResString rshintlinux{"rshintlinux", "Linux"};
constexpr ResString rshintdownload{"rshintdownload", "Download"};
constexpr ResString rshintreport{"rshintreport", "Report"};
constexpr ResString rshintwindows{"rshintwindows",
                                  "This feature is avaialble only for Windows version of VELKO Tallimor"};
constexpr ResString rshintstopdl{"rshintstopdl", "Stop single download"};
constexpr ResString rshintlogo{"rshintlogo", "Open VELKO's web site"};
} // namespace

ProgramContext& FormMainSettingsWindow::Program() { return form_.Program(); }

void FormMainSettingsWindow::Wire(MenuId item, const std::function<void()>& handler) { form_.Wire(item, handler); }
// Item(item) is dereferenced without a check, so every MenuId passed here must name an existing
// action; the same holds for SetItemChecked.
bool FormMainSettingsWindow::ItemChecked(MenuId item) const { return form_.Item(item)->isChecked(); }
void FormMainSettingsWindow::SetItemChecked(MenuId item, bool on) { form_.Item(item)->setChecked(on); }
void FormMainSettingsWindow::SetItemEnabled(MenuId item, bool on) { form_.SetItemEnabled(item, on); }
QString FormMainSettingsWindow::StatusPanelText(int panel) const { return form_.StatusPanelText(panel); }
void FormMainSettingsWindow::SetStatusPanelText(const QString& text, int panel)
{
    form_.SetStatusPanelText(text, panel);
}
// Searching for drives runs the same handler as a click on the USB search tool.
void FormMainSettingsWindow::SearchDrives() { form_.searchUSBClick(); }
CatalogTabs& FormMainSettingsWindow::Tabs() { return form_.Tabs(); }
SelectionController& FormMainSettingsWindow::Selection() { return form_.Selection(); }
BuildController& FormMainSettingsWindow::Build() { return form_.Build(); }

void FormMainSettingsWindow::EditValue(const QString& key)
{
    // The key is handed to the text-insert dialog together with the program's directory and the
    // form's prompts, with the form as the dialog's parent.
    TInsertText::Run(form_.Program().appDir, key, form_.Prompts(), &form_);
}

void FormMainSettingsWindow::ShowLanguages(const QStringList& codes, const QString& ticked,
                                           const std::function<void(const QString&)>& chosen)
{
    // Only the language entries are rebuilt: actions tagged with the languageItem property are
    // removed, and any other actions in this menu stay where they are.
    QMenu* menu = form_.Menu(MenuId::MenuLingua);
    // actions() returns a copy of the list, so removing actions from the menu inside this loop
    // does not disturb the iteration.
    for (QAction* a : menu->actions())
        if (a->property("languageItem").toBool()) {
            menu->removeAction(a);
            // The menu may be rebuilt from one of its own items' clicks.
            a->deleteLater();
        }
    for (const QString& code : codes) {
        // Each new action is owned by the form, not by the menu; it is freed by deleteLater on the
        // next rebuild.
        auto* item = new QAction(code, &form_);
        item->setObjectName("MenuLingua_" + code);
        item->setProperty("languageItem", true);
        item->setCheckable(true);
        // Only the code equal to ticked is checked; if ticked matches no code, no language is
        // checked.
        item->setChecked(code == ticked);
        // The lambda copies chosen and code, so it stays valid after this call returns. With item
        // as the context object, the connection ends when the action is deleted.
        QObject::connect(item, &QAction::triggered, item, [chosen, code] { chosen(code); });
        menu->addAction(item);
    }
}

void FormMainSettingsWindow::ShowTitle()
{
    // The drive chosen stays chosen while the caption is set again.
    QComboBox* combo = form_.DriveCombo();
    // -1 stands for "no combo"; in that case nothing is restored afterwards.
    const int index = combo ? combo->currentIndex() : -1;
    form_.ShowWindowTitle();
    if (combo)
        combo->setCurrentIndex(index);
}

// Re-applies the current language to each text the window draws, in this order: menu captions,
// widget captions, image captions, search hints, banner, category captions, list headers and
// status filters.
void FormMainSettingsWindow::RetranslateCaptions()
{
    for (const MenuRow& row : MenuTable()) {
        // Separators and popups have no caption of their own to retitle, and a row with an empty
        // caption keeps whatever text it already shows.
        if (row.kind == MenuRow::Separator || row.kind == MenuRow::Popup || !*row.caption)
            continue;
        // The row's name and caption form a ResString, in the same way as the hint constants
        // above, and Tr turns it into the current language.
        form_.Item(row.id)->setText(Tr(ResString{row.name, row.caption}));
    }
    TranslateCaptions(&form_, {WindowCaptions});
    // Each image's caption is translated on its own and written back through setCaption.
    for (TImage* image : form_.findChildren<TImage*>())
        TranslateCaption(image, "caption", image->caption(), {WindowCaptions},
                         [image](const QString& t) { image->setCaption(t); });
    form_.Tabs().ShowSearchHints();
    ShowBannerLine(form_.Banner());
    for (CatalogListBlock* block : form_.findChildren<CatalogListBlock*>())
        block->ShowCategoryCaption();
    // The catalog lists' headers come from their models.
    for (QTreeView* view : form_.findChildren<QTreeView*>())
        if (QAbstractItemModel* m = view->model(); m && !qobject_cast<QTreeWidget*>(view) && m->columnCount() > 0)
            emit m->headerDataChanged(Qt::Horizontal, 0, m->columnCount() - 1);
    // Only the status filters: a category combo holds the catalogs' own words.
    for (QComboBox* c : form_.findChildren<QComboBox*>()) {
        // A combo counts as a status filter only if its object name ends with ComboSt.
        if (!c->objectName().endsWith(QLatin1String("ComboSt")))
            continue;
        // Each entry is translated under its own key built from its position, so the third entry
        // uses item2 and entries that share a text stay distinct.
        for (int i = 0; i < c->count(); ++i)
            TranslateCaption(c, ("item" + QByteArray::number(i)).constData(), c->itemText(i), {WindowCaptions},
                             [c, i](const QString& t) { c->setItemText(i, t); });
    }
}

// Sets the form's font to pointSize and rescales the child widgets so each keeps the size relation
// to its parent that it had the first time this ran.
void FormMainSettingsWindow::ApplyFontSize(int pointSize)
{
    // The dynamic property under this name stores each widget's ratio, so the ratio is worked out
    // only once per widget.
    static const char* const kRatio = "velkoFontRatio";
    const QList<QWidget*> widgets = form_.findChildren<QWidget*>();
    // Each widget's size against its parent's, taken once before anything
    // changes: a page title stays a third larger than the text below it.
    // The controls the commands name get the chosen size itself. Pop-up
    // menus are windows of their own and follow the window too.
    const QStringList& exact = SettingsController::FontControls();
    for (QWidget* w : widgets) {
        // A ratio recorded on an earlier call is kept. Resizing again therefore starts from the
        // original relation and small errors do not pile up.
        if (w->property(kRatio).isValid())
            continue;
        // WA_WindowPropagation lets a top-level child, such as a popup menu, take its font from
        // the window it belongs to.
        if (w->isWindow())
            w->setAttribute(Qt::WA_WindowPropagation);
        QWidget* parent = w->parentWidget();
        qreal ratio = 1.0;
        // Windows, controls named in FontControls and fonts sized in pixels keep ratio 1. A
        // pixel-sized font reports a point size of -1, which fails the > 0 test.
        if (parent && !w->isWindow() && !exact.contains(w->objectName()) && parent->font().pointSizeF() > 0 &&
            w->font().pointSizeF() > 0)
            ratio = w->font().pointSizeF() / parent->font().pointSizeF();
        // Ratios within 1% of one are set to exactly 1.0, which the equality test in the second
        // loop depends on.
        w->setProperty(kRatio, std::abs(ratio - 1.0) < 0.01 ? 1.0 : ratio);
    }
    QFont f = form_.font();
    f.setPointSize(pointSize);
    // The new form font spreads to every child that has no font of its own.
    form_.setFont(f);
    // Parents come before their children in the list. A font of a widget's
    // own does not follow its parent's, so it is sized here too.
    for (QWidget* w : widgets) {
        const qreal ratio = w->property(kRatio).toDouble();
        // Skipped here: widgets at ratio 1 that inherit their font (propagation has already sized
        // them), widgets without a parent, and windows.
        if ((ratio == 1.0 && !w->testAttribute(Qt::WA_SetFont)) || !w->parentWidget() || w->isWindow())
            continue;
        QFont wf = w->font();
        // The parent has already been resized at this point, so sizes carry down the tree. With a
        // parent now at 12 pt and a ratio of 1.333, the child becomes 16 pt.
        wf.setPointSizeF(w->parentWidget()->font().pointSizeF() * ratio);
        w->setFont(wf);
    }
    // Pages not shown keep the sizes their layouts worked out at the old
    // size; the pages' least size, which the scrolling follows, counts them.
    for (QLayout* layout : form_.findChildren<QLayout*>())
        layout->invalidate();
    // The window fits itself to the screen only after every layout has been invalidated, so it
    // works from the new sizes.
    form_.FitToScreen();
}

// Sets the tool-tips of the burn item, the toolbar images, the page images and the downloads and
// report pages from the translated strings.
void FormMainSettingsWindow::ShowHints()
{
    form_.Item(MenuId::BurnISO)->setToolTip(Tr(rshintburniso));
    form_.Tool(ToolImage::RunDownloads)->setToolTip(Tr(rshintstartdl));
    form_.DownloadsPage().SetHints(Tr(rshintstartdl), Tr(rshintnumdl), Tr(rshintstopdl));
    form_.ReportPage().searchBurnImage()->setToolTip(Tr(rshintsearchburn));
    form_.PageImage(4)->setToolTip(Tr(rshintextra));
    form_.Tool(ToolImage::SearchUsb)->setToolTip(Tr(rshintsearchusb));
    // When FormatResStrict yields no value, this tool-tip is left as it was.
    if (const auto t = FormatResStrict(rshinttestqemu, "%s", {QStringLiteral("ISO")}))
        form_.Tool(ToolImage::TestIso)->setToolTip(*t);
    if (const auto t = FormatResStrict(rshinttestqemu, "%s", {QStringLiteral("USB")}))
        form_.Tool(ToolImage::TestUsb)->setToolTip(*t);
    // The create-USB tool alone falls back to a fixed English text instead of keeping its old tip.
    form_.Tool(ToolImage::CreateUsb)
        ->setToolTip(FormatResStrict(rshintcreavelko, "%s", {QStringLiteral("USB")})
                         .value_or(QStringLiteral("Create VELKO USB")));
    if (const auto t = FormatResStrict(rshintcreavelko, "%s", {QStringLiteral("ISO")}))
        form_.Tool(ToolImage::CreateIso)->setToolTip(*t);
    form_.Tool(ToolImage::CloseAll)->setToolTip(Tr(rshintexit));
    // Page image numbers paired with their hints. Page 4 got its hint above, and page 3 gets the
    // notice that the feature exists only in the Windows version.
    const std::pair<int, const ResString&> pages[] = {{0, rshintantivirus}, {1, rshintutility}, {2, rshintlinux},
                                                      {5, rshintdownload},  {6, rshintreport},  {3, rshintwindows}};
    for (const auto& [page, hint] : pages)
        form_.PageImage(page)->setToolTip(Tr(hint));
    const auto choose = FormatResStrict(rschoosefolder, "%s", {QStringLiteral("ISO")});
    const auto current = FormatResStrict(rscurrentpath, "%s", {QStringLiteral("path")});
    // The folder tool shows two lines: the choose-folder text, then the current-path text followed
    // by '=' and the configured ISO directory. If either text fails to format, only the English
    // choose-folder text is used.
    form_.Tool(ToolImage::IsoFolder)
        ->setToolTip(choose && current ? *choose + "\n" + *current + "=" + form_.Settings().Config().isoDirectory
                                       : FormatEnglish(rschoosefolder, {QStringLiteral("ISO")}));
    form_.Tool(ToolImage::Logo)->setToolTip(Tr(rshintlogo));
}
