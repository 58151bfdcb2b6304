/*
 * Shows the licence text from CFG/license.txt in a read-only memo, with an agreement check box and
 * an OK button that is enabled only while the box is checked. FormShow loads the text on each show
 * and moves the cursor to the start. Ask runs the dialog application-modal and reports agreement
 * only when it was accepted with the box checked.
 */
#include "dialogs/formlicense.h"

#include "core/messages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
constexpr ResString rsok{"rsok", "Ok"};
constexpr ResString rsunderstand{"rsunderstand", "Understand and agree"};
constexpr ResString rslicense{"rslicense", "License"};
constexpr ResString kLicenseCaptions[] = {rslicense, rsunderstand, rsok};

// The agreement asks for a page of its own font (a dialog grows to its
// content, and a memo's own wish is a few words whatever the font size).
class LicenceMemo : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    // Asks for about 60 average characters by 16 lines of the memo's font, plus frame, document
    // margins and scroll bar, and never less than the base hint. With 7 px characters and 15 px
    // lines that is 420 by 240 plus the extras.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const int frame = 2 * frameWidth() + 2 * int(document()->documentMargin());
        return QSize(fm.averageCharWidth() * 60 + frame + verticalScrollBar()->sizeHint().width(),
                     fm.lineSpacing() * 16 + frame)
            .expandedTo(QPlainTextEdit::sizeHint());
    }
};
} // namespace

TFormLicense::TFormLicense(const QString& appDir, QWidget* parent) : TVelkoDialog(appDir, parent)
{
    setObjectName(QStringLiteral("FormLicense"));
    setWindowTitle(QStringLiteral("License"));
    SetCaptions(kLicenseCaptions);
    SetStartSize({500, 456});
    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    memoLic_ = new LicenceMemo(this);
    memoLic_->setObjectName(QStringLiteral("MemoLic"));
    memoLic_->setReadOnly(true);
    lay->addWidget(memoLic_, 1);
    auto* row = new QHBoxLayout;
    checkConfirme_ = new QCheckBox(this);
    checkConfirme_->setObjectName(QStringLiteral("CheckConfirme"));
    labelAgree_ = new QLabel(QStringLiteral("Understand and agree"), this);
    labelAgree_->setObjectName(QStringLiteral("LabelAgree"));
    labelAgree_->setBuddy(checkConfirme_);
    btnOk_ = new QPushButton(QStringLiteral("Ok"), this);
    btnOk_->setObjectName(QStringLiteral("BtnOk"));
    // OK starts disabled; the toggled connection below keeps it matched to the check box.
    btnOk_->setEnabled(false);
    btnOk_->setDefault(true);
    row->addWidget(checkConfirme_);
    row->addWidget(labelAgree_);
    row->addStretch(1);
    row->addWidget(btnOk_);
    SetFoot(row);
    connect(checkConfirme_, &QCheckBox::toggled, btnOk_, &QPushButton::setEnabled);
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormLicense::FormShow()
{
    setWindowTitle(Tr(rslicense));
    btnOk_->setText(Tr(rsok));
    labelAgree_->setText(Tr(rsunderstand));
    // A missing or unreadable licence leaves the memo empty through value_or.
    memoLic_->setPlainText(ParagraphText(ProgramFolder() + "/CFG/license.txt").value_or(QString()));
    memoLic_->moveCursor(QTextCursor::Start);
    // Brings the button back in line with the check box on every show, since the text is reloaded.
    btnOk_->setEnabled(checkConfirme_->isChecked());
}

LicenseResult TFormLicense::Ask(const QString& appDir, QWidget* owner)
{
    // Application-modal: the owner takes no input while it is open.
    TFormLicense dialog(appDir, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    const int code = dialog.exec();
    // Closing by the window's close button returns Rejected, so agreement is false even with the
    // box checked; both conditions are needed.
    return LicenseResult{code == QDialog::Accepted && dialog.checkConfirme_->isChecked()};
}
