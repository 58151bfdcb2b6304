#include "dialogs/formother.h"

#include "core/ui_prompts.h"
#include "dialogs/entry_form.h"
#include "dialogs/user_entries.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormOther::TFormOther(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* parent)
    : TVelkoDialog(appDir, parent), key_(key), prompts_(prompts)
{
    setObjectName(QStringLiteral("FormOther"));
    setWindowTitle(QStringLiteral("Add Useful Software"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelNameISOErr_ = MakeErrorLabel(this, "LabelNameISOErr");
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(18, 14, 18, 12);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    EntryFields fields(this, grid);
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name"), labelNameErr_);
    editNameISO_ = fields.AddEdit("EditNameISO", QStringLiteral("Software Name"), labelNameISOErr_);
    editVersion_ = fields.AddEdit("EditVersion", QStringLiteral("Version"));
    editDown_ = fields.AddEdit("EditDown", QStringLiteral("Link download"));
    editHome_ = fields.AddEdit("EditHome", QStringLiteral("Link home"));
    editCat_ = fields.AddEdit("EditCat", QStringLiteral("Category"));
    fields.AddUnderField(MakeHelpLabel(this, "LabelCatHelp", QStringLiteral("Separate categories with \";\"")));
    editHelp_ = fields.AddEdit("EditHelp", QStringLiteral("Notes"));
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
    connect(btnSave_, &QPushButton::clicked, this, &TFormOther::BtnSaveClick);
    connect(btnExit_, &QPushButton::clicked, this, &TFormOther::BtnExitClick);
}

QString TFormOther::CatalogPath() const { return ProgramFolder() + "/CFG/QEB_SOF_my.xml"; }

void TFormOther::FormShow()
{
    btnSave_->setText(Tr(rssave));
    btnExit_->setText(Tr(rsexit));
    FixDialogSize(*this, 480, 280);
}

void TFormOther::BtnSaveClick()
{
    bool ok = true;
    const QString name = editName_->text();
    const QString file = editNameISO_->text();
    if (name.isEmpty()) {
        ShowError(labelNameErr_, Tr(rsinsertname));
        ok = false;
    } else if (HasControlChars(name)) {
        ShowError(labelNameErr_, Tr(rsnocontrolchars));
        ok = false;
    }
    if (file.isEmpty()) {
        ShowError(labelNameISOErr_, Tr(rsinsertnamesoft));
        ok = false;
    } else if (!PlainFileName(file, false)) {
        ShowError(labelNameISOErr_, Tr(rsfalsenameiso));
        ok = false;
    }
    if (!editHome_->text().isEmpty())
        editHome_->setText(WithLinkScheme(editHome_->text()));
    if (!ok)
        return;
    const UsefulEntryValues v{name,
                              file,
                              editVersion_->text(),
                              editDown_->text(),
                              editHome_->text(),
                              SplitCategories(editCat_->text()),
                              editHelp_->text()};
    SaveOutcome outcome;
    try {
        outcome = AddUsefulSoftwareEntry(CatalogPath(), key_, v);
    } catch (const UserEntryError& e) {
        prompts_.message(windowTitle(), FormatRes(rsentrynotwritten, "%s", {e.Text()}), Severity::Error);
        return;
    }
    if (outcome == SaveOutcome::NameTaken) {
        ShowError(labelNameErr_, Tr(rsnameass));
        return;
    }
    if (outcome == SaveOutcome::IsoNameTaken) {
        ShowError(labelNameISOErr_, Tr(rsnameisoass));
        return;
    }
    result_.saved = true;
    accept();
}

OtherFormResult TFormOther::Run(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* owner)
{
    TFormOther dialog(appDir, key, prompts, owner);
    return ShowModal(dialog).Result();
}
