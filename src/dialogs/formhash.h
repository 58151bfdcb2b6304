#pragma once
#include "dialogs/dialog_look.h"

class QLabel;
class QLineEdit;
class QPushButton;
class UiPrompts;

// What the user learns from comparing pasted digests with the computed ones:
// one line per pasted digest, in the order MD5, SHA-1; none when nothing was
// pasted. A pasted digest counts as the same when it differs only in letter
// case or in blanks around it (a digest copied from a web page in capitals,
// or with the line's trailing blank, is still that digest).
QStringList HashComparisonLines(const QString& md5, const QString& sha1, const QString& pastedMd5,
                                const QString& pastedSha1);

// The result of the dialog: whether OK compared anything, and the message shown.
struct HashDialogResult {
    bool compared = false;
    QString message;
};

// Shows the digests the hash job computed for a file and lets the user paste
// the published ones; OK says, per pasted digest, whether it matches.
class TFormHash : public TVelkoDialog {
    Q_OBJECT
public:
    TFormHash(const QString& appDir, const QString& file, const QString& md5, const QString& sha1, UiPrompts& prompts,
              QWidget* parent = nullptr);
    // Shows it modally and returns what OK compared.
    static HashDialogResult Run(const QString& appDir, const QString& file, const QString& md5, const QString& sha1,
                                UiPrompts& prompts, QWidget* owner);

    void BtnOKClick();
    void BtnExitClick();
    const HashDialogResult& Result() const { return result_; }

protected:
    void FormShow() override;

private:
    QString file_, md5_, sha1_;
    UiPrompts& prompts_;
    HashDialogResult result_;
    QLabel* labelIso_;
    QLabel* labelMd5_;
    QLabel* labelSha1_;
    QLineEdit* editMd5_;
    QLineEdit* editSha1_;
    QPushButton* btnOk_;
    QPushButton* btnExit_;
};
