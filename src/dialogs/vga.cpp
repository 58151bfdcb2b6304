/*
 * Shows the stored QEMU graphics card in an editable list and saves a new one under [Qemu] VGA.
 * FormShow selects the stored card, BtnSaveClick checks the typed text against QemuVgaCards and
 * writes it, and Run opens the dialog modally and returns result_. result_ is filled only after a
 * successful write, so Clear or closing the window yields saved false.
 */
#include "dialogs/vga.h"
#include "core/program_settings.h"

#include "core/logs.h"
#include "core/qemu_settings.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr ResString rssetqemuvga{"rssetqemuvga", "Set Qemu VGA Graphic Card"};
constexpr ResString rsvgachoose{"rsvgachoose", "Choose %s"};
constexpr ResString rsvganotsaved{"rsvganotsaved", "Not saved: %s"};
constexpr ResString kVgaCaptions[] = {{"rsvgatitle", "Set VGA"}};
} // namespace

TVGA::TVGA(const QString& appDir, QWidget* parent) : TVelkoDialog(appDir, parent)
{
    setObjectName(QStringLiteral("VGA"));
    setWindowTitle(QStringLiteral("Set VGA"));
    SetCaptions(kVgaCaptions);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    labelVga_ = new QLabel(this);
    labelVga_->setObjectName(QStringLiteral("LabelVGA"));
    // A long translation or a large font wraps where the screen ends.
    labelVga_->setWordWrap(true);
    comboVga_ = new QComboBox(this);
    comboVga_->setObjectName(QStringLiteral("ComboVGA"));
    comboVga_->setEditable(true);
    comboVga_->addItems(QemuVgaCards);
    // No card is selected until FormShow picks the stored one.
    comboVga_->setCurrentIndex(-1);
    note_ = MakeNoteLabel(this);
    const SaveClearButtons buttons = MakeSaveClearButtons(this);
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;

    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(labelVga_);
    lay->addWidget(comboVga_);
    lay->addWidget(note_);
    lay->addStretch(1);
    SetFoot(buttons.row);
    SetStartSize({320, 150});

    connect(btnSave_, &QPushButton::clicked, this, &TVGA::BtnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TVGA::BtnClearClick);
}

void TVGA::FormShow()
{
    const QString stored = ProgramSettings(ProgramFolder()).Read(Setting::QemuVga);
    // The match is exact and case-sensitive, so a stored value that differs from every listed
    // card, even only in case, gives -1.
    const int index = QemuVgaCards.indexOf(stored);
    comboVga_->setCurrentIndex(index);
    // An unknown or missing stored value leaves the box empty instead of showing it as if valid,
    // so Save then asks for a listed card.
    if (index < 0)
        comboVga_->setEditText(QString());
    labelVga_->setText(Tr(rssetqemuvga));
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
}

void TVGA::BtnSaveClick()
{
    const QString card = comboVga_->currentText();
    // The box is editable, so the text may be anything typed. Only an exact entry of the list
    // passes; otherwise the note lists all cards and the dialog stays open.
    if (!QemuVgaCards.contains(card)) {
        ShowNote(note_, FormatRes(rsvgachoose, "%s", {QemuVgaCards.join(QStringLiteral(", "))}));
        return;
    }
    ProgramSettings settings(ProgramFolder());
    // A failed write is logged and shown, and the dialog stays open with result_ unchanged.
    if (!settings.Write(Setting::QemuVga, card)) {
        LogLine("VGA not saved: " + settings.LastError());
        ShowNote(note_, FormatRes(rsvganotsaved, "%s", {settings.LastError()}));
        return;
    }
    result_ = {true, card};
    accept();
}

void TVGA::BtnClearClick() { reject(); }

VgaResult TVGA::Run(const QString& appDir, QWidget* owner)
{
    TVGA dialog(appDir, owner);
    return ShowModal(dialog).Result();
}
