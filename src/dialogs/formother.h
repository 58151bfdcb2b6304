#pragma once
#include "dialogs/dialog_look.h"

class QLabel;
class QLineEdit;
class QPushButton;
class UiPrompts;

struct OtherFormResult {
    bool saved = false;
};

// "Add Useful Software": an entry of the user's own in CFG/QEB_SOF_my.xml,
// copied by builds beside the bootable images.
class TFormOther : public TVelkoDialog {
    Q_OBJECT
public:
    TFormOther(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* parent = nullptr);
    static OtherFormResult Run(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* owner);
    OtherFormResult Result() const { return result_; }
    QString CatalogPath() const;

    void BtnSaveClick();
    void BtnExitClick() { reject(); }

protected:
    void FormShow() override;

private:
    QString key_;
    UiPrompts& prompts_;
    OtherFormResult result_;
    QLineEdit *editName_, *editNameISO_, *editVersion_, *editDown_, *editHome_, *editCat_, *editHelp_;
    QLabel *labelNameErr_, *labelNameISOErr_;
    QPushButton *btnSave_, *btnExit_;
};
