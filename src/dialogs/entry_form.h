#pragma once
// Pieces the dialogs of the user's own entries share: a column of labelled
// fields, each with its red error text beneath, yellow help texts, and the
// fixed size that is at least the design size.
#include <QString>

class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QWidget;

// A red error text, hidden until it has something to say.
QLabel* MakeErrorLabel(QWidget* owner, const char* name);
void ShowError(QLabel* label, const QString& text);
// A yellow help text.
QLabel* MakeHelpLabel(QWidget* owner, const char* name, const QString& text);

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

// Not resizable by the user: the design size, larger when the font size or a
// long translation needs it.
void FixDialogSize(QDialog& dialog, int width, int height);
