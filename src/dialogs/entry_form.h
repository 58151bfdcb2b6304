#pragma once
// Pieces the dialogs of the user's own entries share: a column of labelled
// fields, each with its red error text beneath, and yellow help texts.
#include "dialogs/dialog_look.h"

#include <QSize>
#include <QString>

class QDialog;
class QPushButton;
class UiPrompts;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

// The grid of the labelled fields, its second column taking the width.
QGridLayout* MakeFieldGrid();

// A red error text (the dialogs' note), hidden until it has something to
// say (ShowNote).
QLabel* MakeErrorLabel(QWidget* owner, const char* name);
// A yellow help text.
QLabel* MakeHelpLabel(QWidget* owner, const char* name, const QString& text);
// The help text beside a choice that starts GRUB4DOS (a mode of the Extra
// editor, a kernel of the Extra item), hidden until such a choice is made:
// GRUB4DOS is not shipped, and builds keep the entry only where the user
// put its loader.
QLabel* MakeGrub4dosNote(QWidget* owner, const char* name);

// Rows of "caption | field" in a grid; an error label, when given, takes the
// row under its field.
class EntryFields {
public:
    EntryFields(QWidget* owner, QGridLayout* grid) : owner_(owner), grid_(grid) {}
    QLineEdit* AddEdit(const char* name, const QString& caption, QLabel* error = nullptr);
    void AddWidget(QWidget* field, const QString& caption, const char* labelName = nullptr);
    void AddSpanning(QWidget* widget);
    void AddUnderField(QWidget* widget);

private:
    QWidget* owner_;
    QGridLayout* grid_;
    int row_ = 0;
};

// The frame of the entry dialogs: object name, title, only the system-menu
// icon, labelled fields in a grid, Save and Exit at the foot with their
// captions set at show, opened at its start size or larger, and the general
// message when a file cannot be written.
class TEntryDialog : public TVelkoDialog {
    Q_OBJECT
public:
    UiPrompts& Prompts() const { return prompts_; }
    virtual void BtnSaveClick() = 0;
    void BtnExitClick() { reject(); }

protected:
    TEntryDialog(const QString& appDir, UiPrompts& prompts, const char* name, const QString& title, QSize start,
                 QWidget* parent);
    QVBoxLayout* Frame() const { return frame_; }
    QGridLayout* Grid() const { return grid_; }
    EntryFields& Fields() { return fields_; }
    // The Save and Exit row at the foot; called once the fields are in.
    void AddButtons();
    void FormShow() override;
    void SetSaveCaption(const ResString& caption) { saveCaption_ = caption; }
    void WriteFailed(const QString& why);
    QPushButton* BtnSave() const { return btnSave_; }

private:
    UiPrompts& prompts_;
    QVBoxLayout* frame_;
    QGridLayout* grid_;
    EntryFields fields_;
    ResString saveCaption_ = rssave;
    QPushButton* btnSave_ = nullptr;
    QPushButton* btnExit_ = nullptr;
};
