/*
 * Builds the shared parts of the entry editors: red error labels, yellow help labels, a two-column
 * caption and field grid that EntryFields fills one row at a time, and TEntryDialog, which puts
 * that grid in the body's vertical frame with Save and Exit at the foot. A derived editor calls
 * the constructor, adds its fields through Fields() and Frame(), then calls AddButtons once.
 * FormShow sets the captions of both buttons, so it relies on AddButtons having run first. Save
 * calls the derived BtnSaveClick, Exit rejects the dialog, and WriteFailed reports a file that
 * cannot be written through the prompts.
 */
#include "dialogs/entry_form.h"

#include "core/ui_prompts.h"
#include "dialogs/user_entries.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Kept as its own constant because MakeGrub4dosNote shows its English text directly, and the
// caption table below lists it as well.
constexpr ResString rsentrygrub4dosmode{
    "rsentrygrub4dosmode", "This needs GRUB4DOS, which this program does not ship: builds keep such an entry in the "
                           "boot menus only when the loader it names (grub.exe or grldr) is on the drive or in the "
                           "image."};
// The captions of the four entry editors.
constexpr ResString kEntryCaptions[] = {
    {"rsentryextratitle", "Extra - Popular Linux derived ISOs ... and more"},
    {"rsentryitemtitle", "Useful tools to be used combined with VELKO"},
    {"rsentryothertitle", "Add Useful Software"},
    {"rsentrywintitle", "Add Windows"},
    {"rsentrybootname", "Name that you want to appear in the boot menu *"},
    {"rsentryisoname", "ISO Name *"},
    {"rsentryname", "Name"},
    {"rsentryversion", "Version"},
    {"rsentrytexthelp3", "Text Help ***"},
    {"rsentrytexthelp", "Text Help"},
    {"rsentrylinkdown", "Link download"},
    {"rsentrylinkhomepage", "Link homepage"},
    {"rsentrylinkhome", "Link home"},
    {"rsentrycategory", "Category"},
    {"rsentryseparatecat", "Separate categories with \";\""},
    {"rsentrynotes", "Notes"},
    {"rsentryderived", "Linux derived from *"},
    {"rsentryaltmode", "Alternative boot mode (deprecated)"},
    {"rsentryenable", "Enable **"},
    {"rsentrymenutype", "Menu type (Antivirus, Linux, Windows)"},
    {"rsentryrequired", "* Required fields"},
    {"rsentryrequired2", "** Required field. If not selected default menu is Extra"},
    {"rsentryrequired3", "*** Specifies a help text that should be displayed when a menu selection is highlighted"},
    rsentrygrub4dosmode,
    {"rsentrykernel", "Kernel of Software"},
    {"rsentryappend", "Append of Software"},
    {"rsentryseparatelines", "Separate lines with \";\""},
    {"rsentrysoftname", "Software Name"},
    {"rsentryiso", "ISO"},
};
} // namespace

// Takes the note label's red look and its hidden-until-shown behaviour, and gives it its own
// object name; plain text format shows error text exactly as given.
QLabel* MakeErrorLabel(QWidget* owner, const char* name)
{
    QLabel* label = MakeNoteLabel(owner);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Word wrap makes a long help text break at the column width instead of asking for one wide line.
QLabel* MakeHelpLabel(QWidget* owner, const char* name, const QString& text)
{
    auto* label = new QLabel(text, owner);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #ffdd44;"));
    return label;
}

QLabel* MakeGrub4dosNote(QWidget* owner, const char* name)
{
    // Uses the untranslated English text and starts hidden; the caller shows it only while a
    // GRUB4DOS choice is made.
    QLabel* note = MakeHelpLabel(owner, name, QString::fromUtf8(rsentrygrub4dosmode.text));
    note->hide();
    return note;
}

// The field takes the current row and its error label, if one is given, takes the next row in the
// field column. For example, with row_ 0 the edit lands on row 0, the error on row 1, and the next
// field on row 2. Any edit of the text hides that error again.
QLineEdit* EntryFields::AddEdit(const char* name, const QString& caption, QLabel* error)
{
    auto* edit = new QLineEdit(owner_);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setMinimumWidth(260);
    AddWidget(edit, caption, nullptr);
    if (error) {
        AddUnderField(error);
        QObject::connect(edit, &QLineEdit::textChanged, error, &QWidget::hide);
    }
    return edit;
}

void EntryFields::AddWidget(QWidget* field, const QString& caption, const char* labelName)
{
    auto* label = new QLabel(caption, owner_);
    label->setTextFormat(Qt::PlainText);
    if (labelName)
        label->setObjectName(QString::fromLatin1(labelName));
    // The caption becomes the field's buddy; every call moves row_ on by one, so fields stack in
    // call order.
    label->setBuddy(field);
    grid_->addWidget(label, row_, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid_->addWidget(field, row_, 1);
    ++row_;
}

void EntryFields::AddSpanning(QWidget* widget)
{
    // Spans both columns, across the caption column as well.
    grid_->addWidget(widget, row_, 0, 1, 2);
    ++row_;
}

void EntryFields::AddUnderField(QWidget* widget)
{
    // Column 1 only, so the widget sits under the field and the caption column stays empty on that
    // row.
    grid_->addWidget(widget, row_, 1);
    ++row_;
}

QGridLayout* MakeFieldGrid()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    // Only the field column stretches, so when the dialog grows the extra width goes to the
    // fields.
    grid->setColumnStretch(1, 1);
    return grid;
}

// Members are initialised in declaration order, so grid_ exists before fields_ receives it. frame_
// becomes the body's layout and keeps zero margins because the dialog supplies the margins. The
// window flags leave only the system menu and the close button.
TEntryDialog::TEntryDialog(const QString& appDir, UiPrompts& prompts, const char* name, const QString& title,
                           QSize start, QWidget* parent)
    : TVelkoDialog(appDir, parent), prompts_(prompts), frame_(new QVBoxLayout(Body())), grid_(MakeFieldGrid()),
      fields_(this, grid_)
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetFrameMargins(18, 14, 18, 12);
    SetStartSize(start);
    SetCaptions(kEntryCaptions);
    frame_->setContentsMargins(0, 0, 0, 0);
    frame_->setSpacing(6);
    frame_->addLayout(grid_);
}

void TEntryDialog::AddButtons()
{
    // The stretch goes below the fields, so spare height collects there and not between rows.
    frame_->addStretch(1);
    // The second button of the row serves as Exit, under the object name BtnExit.
    const SaveClearButtons buttons = MakeSaveClearButtons(this, QStringLiteral("BtnSave"), QStringLiteral("BtnExit"));
    btnSave_ = buttons.save;
    btnExit_ = buttons.clear;
    SetFoot(buttons.row);
    // Save goes to the pure virtual BtnSaveClick, which resolves to the derived editor's override.
    connect(btnSave_, &QPushButton::clicked, this, [this] { BtnSaveClick(); });
    connect(btnExit_, &QPushButton::clicked, this, &TEntryDialog::BtnExitClick);
}

void TEntryDialog::FormShow()
{
    // saveCaption_ is rssave unless a derived editor set another before this runs; both captions
    // are translated again at each show.
    btnSave_->setText(Tr(saveCaption_));
    btnExit_->setText(Tr(rsexit));
}

void TEntryDialog::WriteFailed(const QString& why)
{
    // Puts why in place of the %s of rsentrynotwritten and shows it as an error under the window
    // title.
    prompts_.message(windowTitle(), FormatRes(rsentrynotwritten, "%s", {why}), Severity::Error);
}
