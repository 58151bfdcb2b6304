#include "dialogs/formlicense.h"

#include "core/messages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr ResString rsok{"rsok", "Ok"};
constexpr ResString rsunderstand{"rsunderstand", "Understand and agree"};
constexpr ResString rslicense{"rslicense", "License"};
constexpr ResString kLicenseCaptions[] = {rslicense, rsunderstand, rsok};
} // namespace

TFormLicense::TFormLicense(const QString& appDir, QWidget* parent) : TVelkoDialog(appDir, parent)
{
    setObjectName(QStringLiteral("FormLicense"));
    setWindowTitle(QStringLiteral("License"));
    SetCaptions(kLicenseCaptions);
    resize(500, 456);
    auto* lay = new QVBoxLayout(this);
    memoLic_ = new QPlainTextEdit(this);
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
    btnOk_->setEnabled(false);
    btnOk_->setDefault(true);
    row->addWidget(checkConfirme_);
    row->addWidget(labelAgree_);
    row->addStretch(1);
    row->addWidget(btnOk_);
    lay->addLayout(row);
    connect(checkConfirme_, &QCheckBox::toggled, btnOk_, &QPushButton::setEnabled);
    connect(btnOk_, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormLicense::FormShow()
{
    setWindowTitle(Tr(rslicense));
    btnOk_->setText(Tr(rsok));
    labelAgree_->setText(Tr(rsunderstand));
    memoLic_->setPlainText(ParagraphText(ProgramFolder() + "/CFG/license.txt").value_or(QString()));
    memoLic_->moveCursor(QTextCursor::Start);
    btnOk_->setEnabled(checkConfirme_->isChecked());
}

LicenseResult TFormLicense::Ask(const QString& appDir, QWidget* owner)
{
    // Application-modal: the owner takes no input while it is open.
    TFormLicense dialog(appDir, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    const int code = dialog.exec();
    return LicenseResult{code == QDialog::Accepted && dialog.checkConfirme_->isChecked()};
}
