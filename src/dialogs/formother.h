#pragma once
#include "dialogs/entry_form.h"

class QLabel;
class QLineEdit;
class UiPrompts;

struct OtherFormResult {
    bool saved = false;
};

// "Add Useful Software": an entry of the user's own in CFG/QEB_SOF_my.xml,
// copied by builds beside the bootable images.
class TFormOther : public TEntryDialog {
    Q_OBJECT
public:
    TFormOther(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* parent = nullptr);
    static OtherFormResult Run(const QString& appDir, const QString& key, UiPrompts& prompts, QWidget* owner);
    OtherFormResult Result() const { return result_; }
    QString CatalogPath() const;

    void BtnSaveClick() override;

private:
    QString key_;
    OtherFormResult result_;
    QLineEdit *editName_, *editNameISO_, *editVersion_, *editDown_, *editHome_, *editCat_, *editHelp_;
    QLabel *labelNameErr_, *labelNameISOErr_;
};
