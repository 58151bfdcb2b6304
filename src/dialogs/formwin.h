#pragma once
#include "core/records.h"
#include "dialogs/entry_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class UiPrompts;

struct WinFormResult {
    bool saved = false;
    QString id; // the new entry's ID
};

// "Add Windows": a further Windows image beside a Windows catalog entry,
// recorded in CFG/iso_loaded.xml under a numbered ID of the template's.
class TFormWIN : public TEntryDialog {
    Q_OBJECT
public:
    TFormWIN(const QString& appDir, const QString& key, UiPrompts& prompts, const Software& templateEntry,
             QWidget* parent = nullptr);
    static WinFormResult Run(const QString& appDir, const QString& key, UiPrompts& prompts,
                             const Software& templateEntry, QWidget* owner);
    WinFormResult Result() const { return result_; }
    QString IsoLoadedPath() const;
    QString CatalogPath() const;

    void BtnChooseClick();
    void BtnSaveClick() override;

protected:
    void FormShow() override;

private:
    QString key_;
    Software template_;
    WinFormResult result_;
    QLineEdit *editName_, *editISO_, *editHelp_;
    QLabel *labelNameErr_, *labelISOErr_;
    QPushButton* btnChoose_;
};
