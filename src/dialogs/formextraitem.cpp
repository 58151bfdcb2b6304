/*
 * Builds the "Add item to menu" dialog: three edits for name, kernel and append text, each with an
 * error label, and a GRUB4DOS note under the kernel. On Save the edits are checked, and the three
 * texts are appended through AddExtraItem to the file ExtraIniPath names under the program folder.
 * The section number that comes back is stored in result_ and the dialog accepts; a negative
 * number is reported as a failed write and the dialog stays open. Run builds the dialog on the
 * stack and returns its Result after the modal loop ends.
 */
#include "dialogs/formextraitem.h"

#include "bootmenu/extra_ini.h"
#include "bootmenu/menu_common.h"
#include "core/ui_prompts.h"
#include "dialogs/entry_form.h"
#include "dialogs/user_entries.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormExtraItem::TFormExtraItem(const QString& appDir, UiPrompts& prompts, QWidget* parent)
    : TEntryDialog(appDir, prompts, "FormExtraItem", QStringLiteral("Useful tools to be used combined with VELKO"),
                   {460, 230}, parent)
{
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelKernelErr_ = MakeErrorLabel(this, "LabelKernelErr");
    labelAppendErr_ = MakeErrorLabel(this, "LabelAppendErr");

    EntryFields& fields = Fields();
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name"), labelNameErr_);
    editKernel_ = fields.AddEdit("EditKernel", QStringLiteral("Kernel of Software"), labelKernelErr_);
    // A kernel that starts GRUB4DOS (the default one too) is told apart:
    // builds keep the item only where the user put that loader.
    labelKernelNote_ = MakeGrub4dosNote(this, "LabelKernelNote");
    fields.AddUnderField(labelKernelNote_);
    // The kernel text is split on spaces with empty pieces dropped, and the note shows only when
    // Grub4dosLoaderNamed finds a loader among the pieces. The connection is made before the
    // default kernel is set, so that setText fires it and gives the note its first state.
    connect(editKernel_, &QLineEdit::textChanged, this, [this](const QString& kernel) {
        labelKernelNote_->setVisible(
            !Grub4dosLoaderNamed(kernel.split(QLatin1Char(' '), Qt::SkipEmptyParts)).isEmpty());
    });
    editKernel_->setText(QStringLiteral("/boot/grub.exe"));
    editAppend_ = fields.AddEdit("EditAppend", QStringLiteral("Append of Software"), nullptr);
    editAppend_->setText(QStringLiteral("APPEND --config-file=\""));
    fields.AddUnderField(MakeHelpLabel(this, "LabelAppendHelp", QStringLiteral("Separate lines with \";\"")));
    fields.AddUnderField(labelAppendErr_);
    // Any edit of the append text hides its error note.
    connect(editAppend_, &QLineEdit::textChanged, labelAppendErr_, &QWidget::hide);
    AddButtons();
}

void TFormExtraItem::BtnSaveClick()
{
    // All three every time; blanks count as text.
    bool ok = true;
    // An empty field gets its own message and never reaches the control-character test, so each
    // field shows at most one note per Save.
    auto check = [&ok](QLineEdit* edit, QLabel* error, const ResString& empty) {
        if (edit->text().isEmpty()) {
            ShowNote(error, Tr(empty));
            ok = false;
        } else if (HasControlChars(edit->text())) {
            ShowNote(error, Tr(rsnocontrolchars));
            ok = false;
        }
    };
    check(editName_, labelNameErr_, rsinsertname);
    check(editKernel_, labelKernelErr_, rsinsertkernel);
    check(editAppend_, labelAppendErr_, rsinsertappend);
    if (!ok)
        return;
    // The texts go in exactly as typed. The return is the number of the section written; below
    // zero means the write failed.
    const int n = AddExtraItem(ExtraIniPath(ProgramFolder()),
                               {editName_->text(), editKernel_->text(), editAppend_->text()});
    if (n < 0) {
        // On failure result_.section keeps -1 and the dialog stays open, so the user can retry or
        // cancel.
        WriteFailed(ExtraIniPath(ProgramFolder()));
        return;
    }
    result_.section = n;
    accept();
}

ExtraItemResult TFormExtraItem::Run(const QString& appDir, UiPrompts& prompts, QWidget* owner)
{
    // Result is read after ShowModal returns, while the stack dialog still exists.
    TFormExtraItem dialog(appDir, prompts, owner);
    return ShowModal(dialog).Result();
}
