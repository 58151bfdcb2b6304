#pragma once
#include "dialogs/dialog_look.h"

class QComboBox;
class QLabel;
class QPushButton;
class UiPrompts;
struct ToolResult;

struct BuildVhdResult {
    bool saved = false; // the image was made and recorded ([Qemu] PositionVirtualHD, EnableVHD)
    QString path;
};

// Makes an empty virtual hard disk with qemu-img and records it as the disk
// of the QEMU test runs. qemu-img runs as a job off the GUI thread, so a
// click on Save returns before the image is made; the keys are written only
// after it ended with 0 and the file is there.
class TBuildVHD : public TVelkoDialog {
    Q_OBJECT
public:
    TBuildVHD(const QString& appDir, UiPrompts& prompts, QWidget* parent = nullptr);
    static BuildVhdResult Run(const QString& appDir, UiPrompts& prompts, QWidget* owner);

    const BuildVhdResult& Result() const { return result_; }
    void BtnSaveClick();
    void BtnClearClick();

protected:
    void FormShow() override;

private:
    // The window's thread, once qemu-img has ended: records the image or
    // says why there is none.
    void ImageMade(const ToolResult& made, const QString& file);

    UiPrompts& prompts_;
    QLabel* formatLabel_;
    QComboBox* formatCombo_;
    QLabel* memoryLabel_;
    QComboBox* memoryCombo_;
    QLabel* note_;
    QPushButton* btnSave_;
    QPushButton* btnClear_;
    BuildVhdResult result_;
};
