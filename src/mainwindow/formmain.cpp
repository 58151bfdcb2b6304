#include "mainwindow/formmain.h"

#include "bootmenu/grub_menu.h"
#include "bootmenu/menu_common.h"
#include "bootmenu/syslinux_menu.h"
#include "core/appversion.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>

TFormMain::TFormMain(const ProgramContext& program, QWidget* parent) : QMainWindow(parent), program_(program)
{
    setObjectName(QStringLiteral("FormMain"));
    resize(1000, 700);
    reportEdit_ = new QPlainTextEdit(this);
    reportEdit_->setObjectName(QStringLiteral("ReportEdit"));
    reportEdit_->setReadOnly(true);
    setCentralWidget(reportEdit_);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusBar()->addWidget(label, i == 1 ? 1 : 0);
        panels_ << label;
    }
}

TFormMain::~TFormMain()
{
    if (FormMain == this)
        FormMain = nullptr;
}

void TFormMain::SetStatusPanelText(const QString& text, int panel)
{
    if (panel >= 0 && panel < panels_.size())
        panels_[panel]->setText(text);
}

QString TFormMain::StatusPanelText(int panel) const
{
    return panel >= 0 && panel < panels_.size() ? panels_[panel]->text() : QString();
}

void TFormMain::AddReportLine(const QString& text) { reportEdit_->appendPlainText(text); }

QString TFormMain::ReportText() const { return reportEdit_->toPlainText(); }

MenuContext TFormMain::RebuildContext(const QString& mountPoint) const
{
    MenuContext ctx = MakeRebuildContext(program_, mountPoint);
    QString version = VersionText();
    version.chop(2);
    ctx.programVersion = version;
    ctx.catalogs = MenuCatalogs{Catalogs.CatalogAVR, Catalogs.CatalogUTI, Catalogs.CatalogLNX,
                                Catalogs.CatalogWIN, Catalogs.CatalogEXT, Catalogs.CatalogDER};
    ctx.callbacks.panel = [this](const QString& t) { const_cast<TFormMain*>(this)->SetStatusPanelText(t, 1); };
    ctx.callbacks.report = [this](const QString& t) { const_cast<TFormMain*>(this)->AddReportLine(t); };
    return ctx;
}

bool TFormMain::UpdateSyslinuxMenu(const QString& mountPoint)
{
    // The writers show their own outcome on panel 1 and in the report.
    return WriteSyslinuxMenu(RebuildContext(mountPoint)).ok();
}

bool TFormMain::UpdateEfiMenu(const QString& mountPoint)
{
    return WriteEfiMenu(RebuildContext(mountPoint)).ok();
}
