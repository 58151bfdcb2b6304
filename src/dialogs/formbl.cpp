/*
 * Edits the black list of drive letters held in the BlackListUnits setting of the program folder,
 * with one check box for each letter from A to Z. Each show ticks the letters of the stored value.
 * Save writes the ticked letters back in alphabetical order and closes only when the write
 * succeeds; on a failed write it logs the error, shows it in the red note and stays open. Run
 * shows a dialog built on the stack modally and returns its result, whose saved flag stays false
 * unless a save succeeded. Clear rejects the dialog and leaves the stored value as it was.
 */
#include "dialogs/formbl.h"
#include "core/program_settings.h"

#include "core/logs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr ResString rschooseunit{"rschooseunit", "Choose the Unit that you want hide:"};
constexpr ResString rsnotsaved{"rsnotsaved", "Not saved: %s"};
constexpr ResString kBlCaptions[] = {{"rsbltitle", "Blacklist Unit"}};
// Letter i goes to row i % 5 and column i / 5, so A to E fill the first column, and Z (i = 25)
// sits alone at row 0 of the sixth column.
constexpr int LettersPerColumn = 5;
} // namespace

TFormBL::TFormBL(const QString& appDir, QWidget* parent) : TVelkoDialog(appDir, parent)
{
    setObjectName(QStringLiteral("FormBL"));
    setWindowTitle(QStringLiteral("Blacklist Unit"));
    SetCaptions(kBlCaptions);
    SetStartSize({395, 272});
    labelDescr_ = new QLabel(this);
    labelDescr_->setObjectName(QStringLiteral("LabelDescr"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    // The position in checks_ equals the letter's offset from A, which FormShow and BtnSaveClick
    // both rely on.
    for (int i = 0; i < 26; ++i) {
        const QChar letter(u'A' + i);
        auto* check = new QCheckBox(QString(letter), this);
        check->setObjectName(QStringLiteral("Check") + letter);
        grid->addWidget(check, i % LettersPerColumn, i / LettersPerColumn);
        checks_ << check;
    }
    note_ = MakeNoteLabel(this);
    const SaveClearButtons buttons = MakeSaveClearButtons(this);
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;

    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(labelDescr_);
    lay->addLayout(grid);
    lay->addWidget(note_);
    lay->addStretch(1);
    SetFoot(buttons.row);

    connect(btnSave_, &QPushButton::clicked, this, &TFormBL::BtnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TFormBL::BtnClearClick);
}

void TFormBL::FormShow()
{
    const QString stored = ProgramSettings(ProgramFolder()).Read(Setting::BlackListUnits);
    // Every box is unticked first, so a letter no longer in the stored value does not stay ticked
    // from an earlier show; for example, "CdZ" ticks only C and Z.
    for (QCheckBox* check : checks_)
        check->setChecked(false);
    // Only upper-case letters count; anything else in the value is passed over.
    for (const QChar c : stored)
        if (c >= u'A' && c <= u'Z')
            checks_[c.unicode() - u'A']->setChecked(true);
    // The captions are translated at each show.
    labelDescr_->setText(Tr(rschooseunit));
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
}

void TFormBL::BtnSaveClick()
{
    QString letters;
    // Walks A to Z in order, so ticking Z, C and D gives "CDZ"; with nothing ticked an empty value
    // is written.
    for (int i = 0; i < checks_.size(); ++i)
        if (checks_[i]->isChecked())
            letters += QChar(u'A' + i);
    ProgramSettings settings(ProgramFolder());
    if (!settings.Write(Setting::BlackListUnits, letters)) {
        LogLine("Black list not saved: " + settings.LastError());
        ShowNote(note_, FormatRes(rsnotsaved, "%s", {settings.LastError()}));
        return;
    }
    // The result is set only after a successful write.
    result_ = {true, letters};
    accept();
}

void TFormBL::BtnClearClick() { reject(); }

BlackListResult TFormBL::Run(const QString& appDir, QWidget* owner)
{
    TFormBL dialog(appDir, owner);
    return ShowModal(dialog).Result();
}
