/*
 * Bridges the main window and its start-up: FormMainStartupWindow answers the StartupWindow calls
 * by passing them to TFormMain. The two free functions each wrap the form in a temporary adapter
 * and run the generic FormCreate or LoadAllCatalogs on it. The adapter lives only for that one
 * call, so the generic code must not keep hold of it.
 */
#include "mainwindow/formmain_startup.h"

#include "dialogs/formlicense.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_extra.h"

#include <QAction>

ProgramContext& FormMainStartupWindow::Program() { return form_.Program(); }
QString FormMainStartupWindow::ProgramVersion() const { return form_.ProgramVersion(); }
SettingsController& FormMainStartupWindow::Settings() { return form_.Settings(); }
const CatalogLists& FormMainStartupWindow::Catalogs() const { return form_.Catalogs(); }
void FormMainStartupWindow::SetCatalogs(const CatalogLists& catalogs) { form_.SetCatalogs(catalogs); }
CatalogTabs& FormMainStartupWindow::Tabs() { return form_.Tabs(); }
DownloadController& FormMainStartupWindow::Downloads() { return form_.Downloads(); }
// Only the dialog's accepted flag is passed back; the dialog gets the program's directory and uses
// the form as its parent.
bool FormMainStartupWindow::AcceptLicense() { return TFormLicense::Ask(form_.Program().appDir, &form_).accepted; }
void FormMainStartupWindow::LoadConfig() { form_.LoadConfig(); }
void FormMainStartupWindow::ForgetBurner() { form_.ForgetBurnerDevice(); }
void FormMainStartupWindow::ShowWindowsTabUnavailable() { form_.ShowWindowsTabUnavailable(); }
void FormMainStartupWindow::LoadExtraFiles() { form_.UserEntries().LoadExtraFiles(); }
void FormMainStartupWindow::LoadSelectionList(const QString& path) { form_.LoadSelectionList(path); }
// Showing the first page does exactly what a click on ImageAV does.
void FormMainStartupWindow::ShowFirstPage() { form_.ImageAVClick(); }
void FormMainStartupWindow::SetItemChecked(MenuId item, bool on) { form_.Item(item)->setChecked(on); }

bool FormCreate(TFormMain& form, const QDate& today)
{
    FormMainStartupWindow window(form);
    return FormCreate(window, today);
}

bool LoadAllCatalogs(TFormMain& form)
{
    FormMainStartupWindow window(form);
    return LoadAllCatalogs(window);
}
