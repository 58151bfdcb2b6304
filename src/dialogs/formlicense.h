#pragma once
#include "dialogs/dialog_look.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// What the agreement dialog ended with.
struct LicenseResult {
    bool accepted = false; // OK pressed with "Understand and agree" ticked
};

// The end-user agreement shown on the first start: the text of
// CFG/license.txt; OK only while the consent box is ticked.
class TFormLicense : public TVelkoDialog {
    Q_OBJECT
public:
    explicit TFormLicense(const QString& appDir, QWidget* parent = nullptr);
    // Shows it modally; the owner takes no input meanwhile.
    static LicenseResult Ask(const QString& appDir, QWidget* owner);

protected:
    void FormShow() override;

private:
    QPlainTextEdit* memoLic_;
    QCheckBox* checkConfirme_;
    QPushButton* btnOk_;
    QLabel* labelAgree_;
};
