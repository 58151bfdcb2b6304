/*
 * Shows a file's computed MD5 and SHA-1, each with an edit where the published digest can be
 * pasted, and compares them on OK. HashComparisonLines does not depend on the dialog: it turns
 * each non-empty pasted digest into one verdict line through HashVerdictLine. BtnOKClick joins
 * those lines, shows them through UiPrompts and records them in result_. FormShow fills the
 * captions and digest labels and sizes the fixed-font edits each time the dialog is shown. Run
 * shows the dialog application-modal and returns result_, which keeps compared false on Exit or
 * when nothing was pasted.
 */
#include "dialogs/formhash.h"

#include "core/ui_prompts.h"
#include "mediatools/hash.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Only the pasted side is trimmed, and case is ignored: " ABC1 " matches a computed "abc1". The
// computed digest is compared as given.
bool SameDigest(const QString& computed, const QString& pasted)
{
    return pasted.trimmed().compare(computed, Qt::CaseInsensitive) == 0;
}
} // namespace

QStringList HashComparisonLines(const QString& md5, const QString& sha1, const QString& pastedMd5,
                                const QString& pastedSha1)
{
    QStringList lines;
    // The emptiness test uses the untrimmed text, so a paste of only blanks still yields a line,
    // compared as empty text against the digest.
    if (!pastedMd5.isEmpty())
        lines << HashVerdictLine(SameDigest(md5, pastedMd5), QStringLiteral("md5"));
    if (!pastedSha1.isEmpty())
        lines << HashVerdictLine(SameDigest(sha1, pastedSha1), QStringLiteral("sha1"));
    return lines;
}

namespace {
// Serves both as the first caption and as the title of the verdict message.
constexpr ResString rshashtitle{"rshashtitle", "Hash"};
constexpr ResString rshashok{"rshashok", "OK"};
constexpr ResString kHashCaptions[] = {
    rshashtitle,
    {"rshashpastemd5", "Paste the published MD5 here"},
    {"rshashpastesha1", "Paste the published SHA-1 here"},
};
} // namespace

TFormHash::TFormHash(const QString& appDir, const QString& file, const QString& md5, const QString& sha1,
                     UiPrompts& prompts, QWidget* parent)
    : TVelkoDialog(appDir, parent), file_(file), md5_(md5), sha1_(sha1), prompts_(prompts)
{
    setObjectName(QStringLiteral("FormHash"));
    setWindowTitle(QStringLiteral("Hash"));
    SetCaptions(kHashCaptions);
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    labelIso_ = new QLabel(this);
    labelIso_->setObjectName(QStringLiteral("LabelISO"));
    labelIso_->setTextFormat(Qt::PlainText);
    QFont bold = labelIso_->font();
    bold.setBold(true);
    labelIso_->setFont(bold);

    // Makes one label-and-edit pair. The label is plain text and selectable with the mouse, so a
    // computed digest can be copied, and it is the buddy of its edit.
    const auto digestRow = [this](const char* labelName, const char* editName, QLabel*& label, QLineEdit*& edit) {
        label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setClearButtonEnabled(true);
        label->setBuddy(edit);
    };
    digestRow("Label_MD5", "Edit_MD5", labelMd5_, editMd5_);
    digestRow("Label_SHA1", "Edit_SHA1", labelSha1_, editSha1_);
    editMd5_->setPlaceholderText(QStringLiteral("Paste the published MD5 here"));
    editSha1_->setPlaceholderText(QStringLiteral("Paste the published SHA-1 here"));

    btnOk_ = new QPushButton(this);
    btnOk_->setObjectName(QStringLiteral("BtnOK"));
    btnOk_->setDefault(true);
    btnExit_ = new QPushButton(this);
    btnExit_->setObjectName(QStringLiteral("BtnExit"));

    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    lay->addWidget(labelIso_);
    lay->addSpacing(4);
    lay->addWidget(labelMd5_);
    lay->addWidget(editMd5_);
    lay->addSpacing(4);
    lay->addWidget(labelSha1_);
    lay->addWidget(editSha1_);
    lay->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnExit_);
    SetFoot(buttons);

    connect(btnOk_, &QPushButton::clicked, this, &TFormHash::BtnOKClick);
    connect(btnExit_, &QPushButton::clicked, this, &TFormHash::BtnExitClick);
}

void TFormHash::FormShow()
{
    btnOk_->setText(Tr(rshashok));
    btnExit_->setText(Tr(rsexit));
    labelMd5_->setText(QStringLiteral("MD5 : ") + md5_);
    labelSha1_->setText(QStringLiteral("SHA1 : ") + sha1_);
    // The digests in a fixed font of the dialog's size, the edits wide
    // enough to show a whole SHA-1 (a pasted one can be read at a glance).
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(font().pointSize());
    for (QWidget* w : std::initializer_list<QWidget*>{labelMd5_, labelSha1_, editMd5_, editSha1_})
        w->setFont(fixed);
    const QFontMetrics fm(fixed);
    // 41 'f' characters are one more than the 40 hex digits of a SHA-1, plus 40 pixels for frame
    // and clear button; 328 is the floor. At 8 px per character: 41×8+40 = 368.
    const int editWidth = std::max(328, fm.horizontalAdvance(QString(41, QLatin1Char('f'))) + 40);
    for (QLineEdit* e : {editMd5_, editSha1_})
        e->setMinimumWidth(editWidth);
    // A long path is shortened in its middle; the whole one is its tip.
    const int nameWidth = std::max(editWidth, labelSha1_->sizeHint().width());
    labelIso_->setText(labelIso_->fontMetrics().elidedText(file_, Qt::ElideMiddle, nameWidth));
    labelIso_->setToolTip(file_);
}

void TFormHash::BtnOKClick()
{
    const QStringList lines = HashComparisonLines(md5_, sha1_, editMd5_->text(), editSha1_->text());
    // With both edits empty, no message is shown and compared stays false, but OK still closes the
    // dialog.
    if (!lines.isEmpty()) {
        result_.compared = true;
        result_.message = lines.join('\n');
        prompts_.message(Tr(rshashtitle), result_.message, Severity::Information);
    }
    accept();
}

void TFormHash::BtnExitClick() { reject(); }

HashDialogResult TFormHash::Run(const QString& appDir, const QString& file, const QString& md5, const QString& sha1,
                                UiPrompts& prompts, QWidget* owner)
{
    TFormHash dialog(appDir, file, md5, sha1, prompts, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    // exec returns after accept or reject; the result is copied out before the stack dialog is
    // destroyed.
    dialog.exec();
    return dialog.Result();
}
