#include "dialogs/formwin.h"

#include "core/catalog_readers.h"
#include "core/ini.h"
#include "core/ui_prompts.h"
#include "dialogs/entry_form.h"
#include "dialogs/user_entries.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormWIN::TFormWIN(const QString& appDir, const QString& key, UiPrompts& prompts, const Software& templateEntry,
                   QWidget* parent)
    : TVelkoDialog(appDir, parent), key_(key), prompts_(prompts), template_(templateEntry)
{
    setObjectName(QStringLiteral("FormWIN"));
    setWindowTitle(QStringLiteral("Add Windows"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelISOErr_ = MakeErrorLabel(this, "LabelISOErr");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 16, 18, 14);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setColumnStretch(1, 1);
    EntryFields fields(this, grid);
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name"), labelNameErr_);
    editISO_ = new QLineEdit(this);
    editISO_->setObjectName(QStringLiteral("EditISO"));
    btnChoose_ = new QPushButton(this);
    btnChoose_->setObjectName(QStringLiteral("BtnChoose"));
    auto* isoRow = new QWidget(this);
    auto* isoLay = new QHBoxLayout(isoRow);
    isoLay->setContentsMargins(0, 0, 0, 0);
    isoLay->addWidget(editISO_, 1);
    isoLay->addWidget(btnChoose_);
    fields.AddWidget(isoRow, QStringLiteral("ISO"));
    fields.AddUnderField(labelISOErr_);
    connect(editISO_, &QLineEdit::textChanged, labelISOErr_, &QWidget::hide);
    editHelp_ = fields.AddEdit("EditHelp", QStringLiteral("Text Help"));
    lay->addLayout(grid);
    lay->addStretch(1);
    btnSave_ = new QPushButton(this);
    btnSave_->setObjectName(QStringLiteral("BtnSave"));
    btnSave_->setDefault(true);
    btnExit_ = new QPushButton(this);
    btnExit_->setObjectName(QStringLiteral("BtnExit"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnSave_);
    row->addWidget(btnExit_);
    lay->addLayout(row);
    connect(btnChoose_, &QPushButton::clicked, this, &TFormWIN::BtnChooseClick);
    connect(btnSave_, &QPushButton::clicked, this, &TFormWIN::BtnSaveClick);
    connect(btnExit_, &QPushButton::clicked, this, &TFormWIN::BtnExitClick);
}

QString TFormWIN::IsoLoadedPath() const { return ProgramFolder() + "/CFG/iso_loaded.xml"; }
QString TFormWIN::CatalogPath() const { return ProgramFolder() + "/CFG/" + WindowsCatalogName; }

void TFormWIN::FormShow()
{
    editName_->setText(template_.Name);
    btnChoose_->setText(Tr(rschoose));
    btnSave_->setText(Tr(rssave));
    btnExit_->setText(Tr(rsexit));
    FixDialogSize(*this, 430, 300);
}

void TFormWIN::BtnChooseClick()
{
    QString start = QFileInfo(editISO_->text()).absolutePath();
    if (editISO_->text().isEmpty() || !QFileInfo(start).isDir())
        start = IniFile(ProgramFolder() + "/CFG/VELKO.ini")
                    .ReadString(QStringLiteral("Settings"), QStringLiteral("ISO_directory"), QDir::currentPath() + "/ISO");
    const auto chosen =
        prompts_.chooseFile({Tr(rsloadiso), start, {QStringLiteral("Image Disk (*.iso)"), QStringLiteral("Disk Image (*.img)")}});
    if (!chosen)
        return;
    try {
        if (IsoPathLoaded(IsoLoadedPath(), key_, *chosen)) {
            ShowError(labelISOErr_, Tr(rsnameisoass));
            return;
        }
    } catch (const UserEntryError& e) {
        prompts_.message(windowTitle(), FormatRes(rsentrynotwritten, "%s", {e.Text()}), Severity::Error);
        return;
    }
    editISO_->setText(*chosen);
}

void TFormWIN::BtnSaveClick()
{
    bool ok = true;
    const QString name = editName_->text();
    const QString iso = editISO_->text();
    if (name.isEmpty()) {
        ShowError(labelNameErr_, Tr(rsinsertname));
        ok = false;
    } else if (!MenuSafeName(name)) {
        ShowError(labelNameErr_, Tr(rsnamechars));
        ok = false;
    }
    const QString fileName = iso.mid(iso.lastIndexOf(QLatin1Char('/')) + 1);
    if (iso.isEmpty()) {
        ShowError(labelISOErr_, Tr(rsinsertnameiso));
        ok = false;
    } else if (!iso.startsWith(QLatin1Char('/'))) {
        // A bare name would be bound to the root folder.
        ShowError(labelISOErr_, Tr(rsisopathabs));
        ok = false;
    } else if (!PlainFileName(fileName, false) || !EndsWithOneOf(iso, {QStringLiteral(".iso"), QStringLiteral(".img")})) {
        ShowError(labelISOErr_, Tr(rsfalsenameiso));
        ok = false;
    }
    if (!ok)
        return;
    try {
        switch (WinNameInCatalog(CatalogPath(), key_, name, fileName)) {
        case 1:
            ShowError(labelNameErr_, Tr(rsnameass));
            return;
        case 2:
            ShowError(labelISOErr_, Tr(rsnameisoass));
            return;
        default:
            break;
        }
        result_.id = AddWinIsoEntry(IsoLoadedPath(), key_, template_, {name, iso, editHelp_->text()});
    } catch (const UserEntryError& e) {
        prompts_.message(windowTitle(), FormatRes(rsentrynotwritten, "%s", {e.Text()}), Severity::Error);
        return;
    }
    result_.saved = true;
    accept();
}

WinFormResult TFormWIN::Run(const QString& appDir, const QString& key, UiPrompts& prompts,
                            const Software& templateEntry, QWidget* owner)
{
    TFormWIN dialog(appDir, key, prompts, templateEntry, owner);
    return ShowModal(dialog).Result();
}
