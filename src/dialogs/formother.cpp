/*
 * The "Add Useful Software" dialog adds an entry to the user's own catalog under key_. The
 * constructor builds the fields on the shared entry-dialog frame. BtnSaveClick checks the name and
 * the software name, and it runs every check before it returns, so all notes show at once. It then
 * passes the values to AddUsefulSoftwareEntry: a taken name leaves the dialog open with a note, a
 * write error goes to WriteFailed, and only a successful add sets result_.saved and accepts. Run
 * keeps the dialog on the stack and returns its result after the modal loop.
 */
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
    : TEntryDialog(appDir, prompts, "FormOther", QStringLiteral("Add Useful Software"), {480, 280}, parent), key_(key)
{
    // The error labels must exist before the fields, because AddEdit takes each one along with its
    // edit.
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelNameISOErr_ = MakeErrorLabel(this, "LabelNameISOErr");
    EntryFields& fields = Fields();
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name"), labelNameErr_);
    editNameISO_ = fields.AddEdit("EditNameISO", QStringLiteral("Software Name"), labelNameISOErr_);
    editVersion_ = fields.AddEdit("EditVersion", QStringLiteral("Version"));
    editDown_ = fields.AddEdit("EditDown", QStringLiteral("Link download"));
    editHome_ = fields.AddEdit("EditHome", QStringLiteral("Link home"));
    editCat_ = fields.AddEdit("EditCat", QStringLiteral("Category"));
    fields.AddUnderField(MakeHelpLabel(this, "LabelCatHelp", QStringLiteral("Separate categories with \";\"")));
    editHelp_ = fields.AddEdit("EditHelp", QStringLiteral("Notes"));
    AddButtons();
}

// The catalog path is fixed below the program folder, e.g. "<folder>/CFG/QEB_SOF_my.xml".
QString TFormOther::CatalogPath() const { return ProgramFolder() + "/CFG/QEB_SOF_my.xml"; }

void TFormOther::BtnSaveClick()
{
    bool ok = true;
    const QString name = editName_->text();
    const QString file = editNameISO_->text();
    if (name.isEmpty()) {
        ShowNote(labelNameErr_, Tr(rsinsertname));
        ok = false;
    } else if (HasControlChars(name)) {
        ShowNote(labelNameErr_, Tr(rsnocontrolchars));
        ok = false;
    }
    if (file.isEmpty()) {
        ShowNote(labelNameISOErr_, Tr(rsinsertnamesoft));
        ok = false;
    } else if (!PlainFileName(file, false)) {
        ShowNote(labelNameISOErr_, Tr(rsfalsenameiso));
        ok = false;
    }
    // The scheme is added to the home link before the validity check, so the corrected link is
    // already in the field when the user retries after a note.
    if (!editHome_->text().isEmpty())
        editHome_->setText(WithLinkScheme(editHome_->text()));
    if (!ok)
        return;
    // Only the category text is reshaped, into a list by SplitCategories; version, links and notes
    // go in as typed and may be empty.
    const UsefulEntryValues v{name,
                              file,
                              editVersion_->text(),
                              editDown_->text(),
                              editHome_->text(),
                              SplitCategories(editCat_->text()),
                              editHelp_->text()};
    SaveOutcome outcome;
    // A UserEntryError from reading or writing the catalog goes to WriteFailed, and the dialog
    // stays open.
    try {
        outcome = AddUsefulSoftwareEntry(CatalogPath(), key_, v);
    } catch (const UserEntryError& e) {
        WriteFailed(e.Text());
        return;
    }
    // A clash keeps the dialog open and puts the note under the field that clashed, without
    // setting result_.saved.
    if (outcome == SaveOutcome::NameTaken) {
        ShowNote(labelNameErr_, Tr(rsnameass));
        return;
    }
    if (outcome == SaveOutcome::IsoNameTaken) {
        ShowNote(labelNameISOErr_, Tr(rsnameisoass));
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
