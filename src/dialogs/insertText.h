#pragma once
#include <QDialog>

// The single-text input form. One instance lives for the whole run and is
// shown only by the dialogs that use it.
class TInsertText : public QDialog {
    Q_OBJECT
public:
    explicit TInsertText(QWidget* parent = nullptr);
};

inline TInsertText* InsertText = nullptr;
