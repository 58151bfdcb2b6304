#include "mainwindow/formmain_build.h"

#include "mainwindow/formmain.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QLabel>
#include <QProgressBar>

void FormMainBuildWindow::ResetStatusDisplay() { form_.ResetStatusDisplay(); }
void FormMainBuildWindow::SetPanel(int panel, const QString& text) { form_.SetStatusPanelText(text, panel); }
void FormMainBuildWindow::AddReportLine(const QString& text) { form_.AddReportLine(text); }
void FormMainBuildWindow::ClearReport() { form_.btnClearReportClick(); }
void FormMainBuildWindow::ShowReportTab() { form_.ImageREPClick(); }

void FormMainBuildWindow::HideStatusLabel()
{
    if (auto* status = form_.findChild<QLabel*>(QStringLiteral("Status"))) {
        status->clear();
        status->hide();
    }
}

void FormMainBuildWindow::ResetJobGauges()
{
    for (const char* name : {"ProgressBarF1C", "ProgressBarF2C"})
        if (auto* gauge = form_.findChild<QProgressBar*>(QString::fromLatin1(name)))
            gauge->setValue(0);
}

QString FormMainBuildWindow::WindowTitle() const { return form_.WindowTitle; }
void FormMainBuildWindow::SetCaption(const QString& caption) { form_.setWindowTitle(caption); }
void FormMainBuildWindow::SetJobMode(const QString& mode) { form_.JobMode = mode; }
void FormMainBuildWindow::DisableJobControls() { form_.DisableJobControls(); }
void FormMainBuildWindow::EnableJobControls() { form_.EnableJobControls(); }
void FormMainBuildWindow::SetUsbMenuEnabled(bool on) { form_.SetItemEnabled(QStringLiteral("MenuUSB"), on); }

void FormMainBuildWindow::ShowNoDrive()
{
    if (auto* shape = form_.findChild<TShape*>(QStringLiteral("ShapeSearchUSB")))
        shape->setBrushColor(Qt::white);
    if (ResetDriveDisplay)
        ResetDriveDisplay();
}

bool FormMainBuildWindow::ItemChecked(const QString& item) const
{
    const QAction* a = form_.Item(item);
    return a && a->isChecked();
}

bool FormMainBuildWindow::ItemEnabled(const QString& item) const
{
    // The window keeps an item's own state apart from "has a handler yet".
    const QAction* a = form_.Item(item);
    if (!a)
        return false;
    const QVariant design = a->property("designEnabled");
    return design.isValid() ? design.toBool() : a->isEnabled();
}

QString FormMainBuildWindow::TempFolder() const
{
    return form_.Config.tempFolder.isEmpty() ? form_.Program().appDir + "/Temp" : form_.Config.tempFolder;
}

MenuCatalogs FormMainBuildWindow::Catalogs() const
{
    const CatalogLists& c = form_.Catalogs;
    return MenuCatalogs{c.CatalogAVR, c.CatalogUTI, c.CatalogLNX, c.CatalogWIN, c.CatalogEXT, c.CatalogDER};
}

RepeatCopyTarget FormMainBuildWindow::RepeatTarget() const { return {form_.RepeatCopySize, form_.RepeatCopyUuid}; }

void FormMainBuildWindow::SetRepeatTarget(const RepeatCopyTarget& target)
{
    form_.RepeatCopySize = target.Size;
    form_.RepeatCopyUuid = target.Uuid;
}

void FormMainBuildWindow::SetRunningJob(const QString& name, std::function<void()> stop)
{
    form_.RunningJob = name;
    form_.StopRunningJob = std::move(stop);
}

void FormMainBuildWindow::SetShutdownAfterJob(bool on) { form_.ShutdownAfterJob = on; }
void FormMainBuildWindow::BindJob(CreateTh& job) { job.BindEvents(&form_); }
