/*
 * Lets the user pick a disk image format and size, checks both, asks for a file name and runs
 * qemu-img create as a background job; when the job ends, ImageMade records the image path and
 * turns it on in the program settings. The constructor builds the widgets with English texts,
 * FormShow sets label and button texts each time the dialog is shown, and Run shows it modally and
 * returns result_, which stays {false, empty} unless an image was made and recorded.
 */
#include "dialogs/buildvhd.h"
#include "core/program_settings.h"

#include "core/drive_messages.h"
#include "core/job.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/qemu_settings.h"
#include "core/ui_prompts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
constexpr ResString rsformat{"rsformat", "Format"};
constexpr ResString rsmemory{"rsmemory", "Memory"};
constexpr ResString rschoosename{"rschoosename", "Choose a name"};
constexpr ResString rsvhdformatnote{"rsvhdformatnote", "Format: choose %s"};
constexpr ResString rsvhdmemorynote{"rsvhdmemorynote", "Memory: a size such as \"512 Mb\" or \"16 Gb\""};
constexpr ResString rsvhdnotmade{"rsvhdnotmade", "The virtual hard disk was not made:\n%s"};
constexpr ResString rsvhdnostart{"rsvhdnostart", "qemu-img did not start"};
constexpr ResString rsvhdfilter{"rsvhdfilter", "Virtual HD (*.%s)"};
constexpr ResString rssettingsnotsaved{"rssettingsnotsaved", "Settings not saved: %s"};
constexpr ResString kVhdCaptions[] = {
    {"rsvhdtitle", "Disk Image Format for Virtual Virtual HD"},
    {"rsvhdformattip", "Set Disk Image Format for Virtual Hard Disk"},
    {"rsvhdmemorytip", "Set memory reserved for Virtual Hard Disk"},
};
} // namespace

TBuildVHD::TBuildVHD(const QString& appDir, UiPrompts& prompts, QWidget* parent)
    : TVelkoDialog(appDir, parent), prompts_(prompts)
{
    setObjectName(QStringLiteral("BuildVHD"));
    setWindowTitle(QStringLiteral("Disk Image Format for Virtual Virtual HD"));
    // The window title and both tool-tips are given exactly the English texts of kVhdCaptions, so
    // the caption lookup done when the dialog is shown can find them by text and put them in the
    // current language.
    SetCaptions(kVhdCaptions);
    SetStartSize({360, 160});

    formatLabel_ = new QLabel(this);
    formatLabel_->setObjectName(QStringLiteral("DiskImageFormat"));
    formatLabel_->setToolTip(QStringLiteral("Set Disk Image Format for Virtual Hard Disk"));
    formatCombo_ = new QComboBox(this);
    formatCombo_->setObjectName(QStringLiteral("DiskImageFormat_Combo"));
    // Editable, so any name can be typed; BtnSaveClick only goes on when the trimmed text is one
    // of VirtualDiskFormats.
    formatCombo_->setEditable(true);
    formatCombo_->addItems(VirtualDiskFormats);
    formatCombo_->setCurrentText(QStringLiteral("qcow2"));
    formatCombo_->setToolTip(formatLabel_->toolTip());

    memoryLabel_ = new QLabel(this);
    memoryLabel_->setObjectName(QStringLiteral("DiskImageMemory"));
    memoryLabel_->setToolTip(QStringLiteral("Set memory reserved for Virtual Hard Disk"));
    memoryCombo_ = new QComboBox(this);
    memoryCombo_->setObjectName(QStringLiteral("DiskImageMemory_Combo"));
    // Editable as well: a typed size goes through VirtualDiskSizeArgument, and an empty result
    // there means it was not understood.
    memoryCombo_->setEditable(true);
    memoryCombo_->addItems({QStringLiteral("512 Mb"), QStringLiteral("1 Gb"), QStringLiteral("2 Gb"),
                            QStringLiteral("4 Gb"), QStringLiteral("8 Gb"), QStringLiteral("16 Gb"),
                            QStringLiteral("32 Gb")});
    memoryCombo_->setCurrentText(QStringLiteral("512 Mb"));
    memoryCombo_->setToolTip(memoryLabel_->toolTip());

    // Hidden until ShowNote gets a non-empty text; it reports bad input without closing the
    // dialog.
    note_ = MakeNoteLabel(this);
    const SaveClearButtons buttons = MakeSaveClearButtons(this);
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;

    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->addWidget(formatLabel_, 0, 0);
    grid->addWidget(formatCombo_, 0, 1);
    grid->addWidget(memoryLabel_, 1, 0);
    grid->addWidget(memoryCombo_, 1, 1);
    grid->setColumnStretch(1, 1);
    lay->addLayout(grid);
    lay->addWidget(note_);
    lay->addStretch(1);
    SetFoot(buttons.row);

    connect(btnSave_, &QPushButton::clicked, this, &TBuildVHD::BtnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TBuildVHD::BtnClearClick);
}

// The labels and buttons are built with no text, so caption lookup leaves them alone; their texts
// are set here each time the dialog is shown, after the captions have been put in the current
// language.
void TBuildVHD::FormShow()
{
    formatLabel_->setText(Tr(rsformat));
    memoryLabel_->setText(Tr(rsmemory));
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
}

void TBuildVHD::BtnSaveClick()
{
    // Clears the previous note, so only the current problem shows.
    ShowNote(note_, {});
    const QString format = formatCombo_->currentText().trimmed();
    // QStringList::contains compares case-sensitively by default, so the typed name must match an
    // entry exactly apart from surrounding blanks.
    if (!VirtualDiskFormats.contains(format)) {
        ShowNote(note_, FormatRes(rsvhdformatnote, "%s", {VirtualDiskFormats.join(QStringLiteral(", "))}));
        return;
    }
    const QString size = VirtualDiskSizeArgument(memoryCombo_->currentText());
    if (size.isEmpty()) {
        ShowNote(note_, Tr(rsvhdmemorynote));
        return;
    }
    // Searched for on PATH. When it is missing, the warning names the tool and its package, and
    // the dialog stays open.
    const QString qemuImg = QStandardPaths::findExecutable(QStringLiteral("qemu-img"));
    if (qemuImg.isEmpty()) {
        LogLine(QStringLiteral("qemu-img not found"));
        prompts_.message(windowTitle(),
                         FormatRes(rssoftnfl, "%s %s", {QStringLiteral("qemu-img"), QStringLiteral("qemu-utils")}),
                         Severity::Warning);
        return;
    }
    FileChoice choice;
    choice.title = Tr(rschoosename) + QStringLiteral(" - Virtual HD");
    choice.start = ProgramFolder();
    choice.filters = {FormatRes(rsvhdfilter, "%s", {format})};
    choice.save = true;
    const std::optional<QString> chosen = prompts_.chooseFile(choice);
    // Cancelling the file chooser closes the whole dialog as rejected; result_ keeps saved false.
    if (!chosen || chosen->isEmpty()) {
        reject();
        return;
    }
    // Without a suffix the format is added as the extension: "/home/u/disk" with qcow2 becomes
    // "/home/u/disk.qcow2", while "disk.img" is kept as it is.
    QString file = QFileInfo(*chosen).absoluteFilePath();
    if (QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + format;

    // qemu-img writes the image as a job of its own while the window keeps
    // drawing; the dialog goes on when it has ended.
    btnSave_->setEnabled(false);
    // Both buttons stay off while qemu-img runs, so no second job can start; ImageMade turns them
    // back on.
    btnClear_->setEnabled(false);
    ProgramContext program;
    program.appDir = ProgramFolder();
    program.Jobs().Run<ToolResult>(
        program, this,
        [qemuImg, format, file, size](OnceJob<ToolResult>&) {
            return RunTool(qemuImg, {QStringLiteral("create"), QStringLiteral("-f"), format, file, size});
        },
        [this, file](ToolResult made) { ImageMade(made, file); });
}

void TBuildVHD::ImageMade(const ToolResult& made, const QString& file)
{
    btnSave_->setEnabled(true);
    btnClear_->setEnabled(true);
    // qemu-img's output becomes the error text; when it is empty, the message says the tool did
    // not start.
    const QString said = QString::fromUtf8(made.output).trimmed();
    // A start, an exit code of 0 and an existing file are all required: a zero exit alone does not
    // count as an image made.
    if (!made.started || made.exitCode != 0 || !QFileInfo(file).isFile()) {
        LogLine(QStringLiteral("qemu-img create failed: ") + said);
        prompts_.message(windowTitle(), FormatRes(rsvhdnotmade, "%s", {said.isEmpty() ? Tr(rsvhdnostart) : said}),
                         Severity::Error);
        return;
    }
    ProgramSettings settings(ProgramFolder());
    // Both keys are written together; when EndUpdate fails, the error is shown, the dialog stays
    // open and result_ is not set.
    settings.BeginUpdate();
    settings.Write(Setting::VirtualHd, file);
    settings.Write(Setting::VirtualHdOn, true);
    if (!settings.EndUpdate()) {
        prompts_.message(windowTitle(), FormatRes(rssettingsnotsaved, "%s", {settings.LastError()}), Severity::Error);
        return;
    }
    LogLine(QStringLiteral("Virtual HD made: ") + file);
    // Set before accept so that Run, which reads Result after the modal loop, returns the path.
    result_ = {true, file};
    accept();
}

void TBuildVHD::BtnClearClick() { reject(); }

BuildVhdResult TBuildVHD::Run(const QString& appDir, UiPrompts& prompts, QWidget* owner)
{
    // The dialog lives only for this call, and its result is copied out before it is destroyed.
    TBuildVHD dialog(appDir, prompts, owner);
    return ShowModal(dialog).Result();
}
