#pragma once
#include "core/records.h"
#include "dialogs/entry_form.h"
#include "dialogs/user_entries.h"

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class UiPrompts;

struct ExtraFormResult {
    bool saved = false;
};

// The editor of the user's Extra ISOs (CFG/QEB_EXT.xml): a new entry
// ("nuovo"), derived from a base entry or booted by an alternative boot
// mode, or a change of an existing one ("modifica"), whose kind, mode, ID
// and extraction folder stay as they were written.
class TFormExtra : public TEntryDialog {
    Q_OBJECT
public:
    // baseNames: the base entries the user may derive from, in catalog order.
    static TFormExtra* CreateAdd(const QString& appDir, const QString& key, UiPrompts& prompts,
                                 const QStringList& baseNames, QWidget* owner);
    static TFormExtra* CreateModify(const QString& appDir, const QString& key, UiPrompts& prompts,
                                    const QStringList& baseNames, const Software& entry, QWidget* owner);
    // Shows the dialog modally, frees it and says what it did.
    static ExtraFormResult Run(TFormExtra* dialog);

    ExtraFormResult Result() const { return result_; }
    QString ModeWord() const { return mode_; }
    QString CatalogPath() const;

    void BtnSaveClick() override;
    void RadioDerivataClick();
    void RadioModeClick();
    void CheckTypeClick();

protected:
    void FormShow() override;

private:
    TFormExtra(const QString& appDir, const QString& key, UiPrompts& prompts, const QString& mode,
               const QStringList& baseNames, QWidget* parent);
    void Build();
    void FillFromEntry();
    bool BootMode() const;
    // The note beside the mode list, shown while a mode that needs GRUB4DOS
    // is the one chosen.
    void ShowModeNote();

    QString key_;
    QString mode_;
    QStringList baseNames_;
    std::optional<Software> entry_;
    bool keepStoredKind_ = false;
    ExtraFormResult result_;

    QLineEdit *editName_, *editNameISO_, *editVersion_, *editHelp_, *editDown_, *editHome_, *editCat_, *editNote_;
    QRadioButton *radioDerivata_, *radioMode_;
    QComboBox *comboDerivata_, *comboMode_, *comboType_;
    QCheckBox* checkType_;
    QLabel *labelNameErr_, *labelNameISOErr_, *labelDerivErr_, *labelTypeErr_;
    QLabel *labelInfo_, *labelInfo2_, *labelInfo3_, *labelCatHelp_, *labelModeNote_;
};
