#pragma once
#include "dialogs/entry_form.h"

class QLabel;
class QLineEdit;
class UiPrompts;

// What the item dialog did: the number of the Item_Menu section it wrote,
// -1 when it wrote nothing.
struct ExtraItemResult {
    int section = -1;
};

// "Add item to menu": one free boot-menu item (name, kernel, append lines)
// appended to CFG/extra.ini as the next Item_Menu_<n> section.
class TFormExtraItem : public TEntryDialog {
    Q_OBJECT
public:
    TFormExtraItem(const QString& appDir, UiPrompts& prompts, QWidget* parent = nullptr);
    static ExtraItemResult Run(const QString& appDir, UiPrompts& prompts, QWidget* owner);
    ExtraItemResult Result() const { return result_; }

    void BtnSaveClick() override;

private:
    ExtraItemResult result_;
    QLineEdit* editName_;
    QLineEdit* editKernel_;
    QLineEdit* editAppend_;
    QLabel* labelNameErr_;
    QLabel* labelKernelErr_;
    QLabel* labelAppendErr_;
    QLabel* labelKernelNote_;
};
