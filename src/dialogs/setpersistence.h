#pragma once
#include "core/records.h"
#include "dialogs/dialog_look.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class UiPrompts;

// Whether the whole text reads as a 32-bit integer.
bool IsIntegerText(const QString& text);

// Asks the size of an entry's persistence file (256 to 4000 MB) and whether
// an existing one is to be overwritten. The answer goes to CFG/persistence.txt
// as one line "ID|size|1" or "ID|size|0"; the opener reads it and deletes the
// file. A stale file is deleted when the dialog is shown, Clear and the close
// box leave none.
class TSetPersistence : public TVelkoDialog {
    Q_OBJECT
public:
    // prompts: where a failure to write the answer is told.
    TSetPersistence(const QString& appDir, const Software& entry, UiPrompts& prompts, QWidget* parent = nullptr);
    // Shows it modally for the entry.
    static void Ask(const QString& appDir, const Software& entry, UiPrompts& prompts, QWidget* owner);

    QString AnswerFile() const;

    void SizePersistenceChange(int position);
    void EditPersistenceEnter();
    void EditPersistenceEditingDone();
    void btnSaveClick();
    void btnClearClick();

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Software entry_;
    UiPrompts& prompts_;
    QLabel* labelPersistence_;
    QLabel* labelNameIso_;
    QSlider* sizePersistence_;
    QCheckBox* checkOverwrite_;
    QLabel* labelPersReplace_;
    QLineEdit* editPersistence_;
    QPushButton* btnSave_;
    QPushButton* btnClear_;
};
