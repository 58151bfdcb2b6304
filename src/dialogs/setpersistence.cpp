/*
 * Runs the persistence-size dialog for one entry: a slider from 256 to 4000 MB, a line edit kept
 * in step with it, and an overwrite check box. Moving the slider writes "N Mb" into the field, and
 * focusing the field shows the bare number, selected. Finishing an edit parses the number, clamps
 * it and puts it back on the slider. Save appends "ID|size|0 or 1" to CFG/persistence.txt and
 * accepts; FormShow deletes that file each time the dialog shows, and Clear rejects without
 * writing.
 */
#include "dialogs/setpersistence.h"

#include "core/file_primitives.h"
#include "core/logs.h"
#include "core/messages.h"
#include "core/ui_prompts.h"
#include "core/utils.h"

#include <QCheckBox>
#include <algorithm>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {
constexpr ResString rssetpers{"rssetpers", "Set dimension of persistence file for:"};
constexpr ResString rspersistenceerror{"rspersistenceerror", "Error"};
constexpr ResString kPersistenceCaptions[] = {
    {"rspersistencetitle", "Set persistence"},
    {"rspersistenceoverwrite", "Overwrite persistence"},
};
// The slider range, and the bounds that typed sizes are clamped to.
constexpr int MinMb = 256;
constexpr int MaxMb = 4000;
} // namespace

bool IsIntegerText(const QString& text)
{
    qint64 value = 0;
    // Only ReadWholeNumber's success matters; the value it reads is dropped.
    return ReadWholeNumber(text, value);
}

TSetPersistence::TSetPersistence(const QString& appDir, const Software& entry, UiPrompts& prompts, QWidget* parent)
    : TVelkoDialog(appDir, parent), entry_(entry), prompts_(prompts)
{
    setObjectName(QStringLiteral("SetPersistence"));
    setWindowTitle(QStringLiteral("Set persistence"));
    SetCaptions(kPersistenceCaptions);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetStartSize({320, 206});

    labelPersistence_ = new QLabel(this);
    labelPersistence_->setObjectName(QStringLiteral("LabelPersistence"));
    labelNameIso_ = new QLabel(this);
    labelNameIso_->setObjectName(QStringLiteral("LabelNameISO"));
    // Plain text, so the entry's name is shown as written and never read as markup.
    labelNameIso_->setTextFormat(Qt::PlainText);
    labelNameIso_->setWordWrap(true);
    QFont bold = labelNameIso_->font();
    bold.setBold(true);
    labelNameIso_->setFont(bold);

    sizePersistence_ = new QSlider(Qt::Horizontal, this);
    sizePersistence_->setObjectName(QStringLiteral("SizePersistence"));
    sizePersistence_->setRange(MinMb, MaxMb);
    // Starts at 512 MB; a page step moves 256 MB.
    sizePersistence_->setValue(512);
    sizePersistence_->setTickPosition(QSlider::TicksBelow);
    sizePersistence_->setTickInterval(500);
    sizePersistence_->setPageStep(256);

    editPersistence_ = new QLineEdit(this);
    editPersistence_->setObjectName(QStringLiteral("EditPersistence"));
    editPersistence_->setFixedWidth(80);
    editPersistence_->setAlignment(Qt::AlignCenter);
    // QLineEdit has no focus signal, so eventFilter catches FocusIn to show the bare number.
    editPersistence_->installEventFilter(this);

    checkOverwrite_ = new QCheckBox(this);
    checkOverwrite_->setObjectName(QStringLiteral("CheckOverwrite"));
    labelPersReplace_ = new QLabel(QStringLiteral("Overwrite persistence"), this);
    labelPersReplace_->setObjectName(QStringLiteral("LabelPersReplace"));
    labelPersReplace_->setBuddy(checkOverwrite_);

    const SaveClearButtons buttons = MakeSaveClearButtons(this, QStringLiteral("btnSave"), QStringLiteral("btnClear"));
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;

    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(labelPersistence_);
    lay->addWidget(labelNameIso_);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(sizePersistence_, 1);
    sizeRow->addWidget(editPersistence_);
    lay->addLayout(sizeRow);
    auto* overwriteRow = new QHBoxLayout;
    overwriteRow->addWidget(checkOverwrite_);
    overwriteRow->addWidget(labelPersReplace_, 1);
    lay->addLayout(overwriteRow);
    lay->addStretch(1);
    SetFoot(buttons.row);

    connect(sizePersistence_, &QSlider::valueChanged, this, &TSetPersistence::SizePersistenceChange);
    connect(editPersistence_, &QLineEdit::editingFinished, this, &TSetPersistence::EditPersistenceEditingDone);
    connect(btnSave_, &QPushButton::clicked, this, &TSetPersistence::btnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TSetPersistence::btnClearClick);
}

QString TSetPersistence::AnswerFile() const { return ProgramFolder() + "/CFG/persistence.txt"; }

void TSetPersistence::FormShow()
{
    labelPersistence_->setText(Tr(rssetpers));
    labelNameIso_->setText(entry_.Name);
    // An answer left from an earlier run must not pass for this one.
    RemoveBeneath(ProgramFolder(), QStringLiteral("CFG/persistence.txt"), Removing::File);
    SizePersistenceChange(sizePersistence_->value());
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
}

bool TSetPersistence::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editPersistence_ && event->type() == QEvent::FocusIn)
        EditPersistenceEnter();
    // The event is passed on afterwards, so the field still takes focus normally.
    return TVelkoDialog::eventFilter(watched, event);
}

void TSetPersistence::SizePersistenceChange(int position)
{
    // The " Mb" suffix makes the text non-integer, so EditPersistenceEditingDone leaves a field
    // showing it unchanged.
    editPersistence_->setText(QString::number(position) + " Mb");
}

void TSetPersistence::EditPersistenceEnter()
{
    editPersistence_->setText(QString::number(sizePersistence_->value()));
    editPersistence_->selectAll();
}

void TSetPersistence::EditPersistenceEditingDone()
{
    const QString text = editPersistence_->text().trimmed();
    // Text that is not a whole number stays in the field, and the slider keeps its position.
    if (!IsIntegerText(text))
        return;
    qint64 value = 0;
    ReadWholeNumber(text, value);
    // Example: "10000" sets 4000 and "100" sets 256. The explicit refresh covers a value equal to
    // the slider's: setValue then emits no valueChanged, and without it the field would keep the
    // bare number.
    sizePersistence_->setValue(int(std::clamp<qint64>(value, MinMb, MaxMb)));
    SizePersistenceChange(sizePersistence_->value());
}

void TSetPersistence::btnSaveClick()
{
    // A number still being typed is the user's answer, not the slider's
    // earlier position.
    EditPersistenceEditingDone();
    QByteArray content;
    QFile old(AnswerFile());
    // A missing or unreadable file leaves content empty; lines already in the file are kept.
    if (old.exists() && old.open(QIODevice::ReadOnly))
        content = old.readAll();
    old.close();
    // Ensures the new answer starts on its own line.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    // Example: ID "abc", 1024 MB and the box checked give the line "abc|1024|1".
    content += entry_.ID.toUtf8() + '|' + QByteArray::number(sizePersistence_->value()) +
               (checkOverwrite_->isChecked() ? "|1" : "|0") + '\n';
    QString error;
    // On failure the error is logged and shown, and the dialog stays open; accept runs only after
    // the file is written.
    if (!SaveFileAtomic(AnswerFile(), content, &error)) {
        LogLine("Persistence answer not written: " + error);
        prompts_.message(Tr(rspersistenceerror), error, Severity::Error);
        return;
    }
    accept();
}

void TSetPersistence::btnClearClick() { reject(); }

void TSetPersistence::Ask(const QString& appDir, const Software& entry, UiPrompts& prompts, QWidget* owner)
{
    TSetPersistence dialog(appDir, entry, prompts, owner);
    ShowModal(dialog);
}
