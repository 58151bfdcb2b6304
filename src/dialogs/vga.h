#pragma once
#include "dialogs/dialog_look.h"

class QComboBox;
class QLabel;
class QPushButton;

struct VgaResult {
    bool saved = false;
    QString vga; // what was stored in [Qemu] VGA
};

// The graphics card QEMU emulates in the test runs ([Qemu] VGA). Save takes
// only one of the cards QEMU is given, exactly as listed; anything else gets
// a red note and the dialog stays open.
class TVGA : public TVelkoDialog {
    Q_OBJECT
public:
    explicit TVGA(const QString& appDir, QWidget* parent = nullptr);
    static VgaResult Run(const QString& appDir, QWidget* owner);

    const VgaResult& Result() const { return result_; }
    void BtnSaveClick();
    void BtnClearClick();

protected:
    void FormShow() override;

private:
    QLabel* labelVga_;
    QComboBox* comboVga_;
    QLabel* note_;
    QPushButton* btnSave_;
    QPushButton* btnClear_;
    VgaResult result_;
};
