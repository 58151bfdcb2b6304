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
    // A long translation or a large font wraps in the fixed width.
    labelVga_->setWordWrap(true);
    comboVga_ = new QComboBox(this);
    comboVga_->setObjectName(QStringLiteral("ComboVGA"));
    comboVga_->setEditable(true);
    comboVga_->addItems(QemuVgaCards);
    comboVga_->setCurrentIndex(-1);
    note_ = MakeNoteLabel(this);
    const SaveClearButtons buttons = MakeSaveClearButtons(this);
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(labelVga_);
    lay->addWidget(comboVga_);
    lay->addWidget(note_);
    lay->addStretch(1);
    lay->addLayout(buttons.row);
    setFixedWidth(320);
    setMinimumHeight(150);

    connect(btnSave_, &QPushButton::clicked, this, &TVGA::BtnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TVGA::BtnClearClick);
}

void TVGA::FormShow()
{
    const QString stored = ProgramSettings(ProgramFolder()).Read(Setting::QemuVga);
    const int index = QemuVgaCards.indexOf(stored);
    comboVga_->setCurrentIndex(index);
    if (index < 0)
        comboVga_->setEditText(QString());
    labelVga_->setText(Tr(rssetqemuvga));
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
    // The fixed width keeps; the height takes what the wrapped caption needs.
    layout()->activate();
    setMinimumHeight(std::max(150, layout()->totalHeightForWidth(width())));
}

void TVGA::BtnSaveClick()
{
    const QString card = comboVga_->currentText();
    if (!QemuVgaCards.contains(card)) {
        ShowNote(note_, FormatRes(rsvgachoose, "%s", {QemuVgaCards.join(QStringLiteral(", "))}));
        return;
    }
    ProgramSettings settings(ProgramFolder());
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
