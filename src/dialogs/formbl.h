#pragma once
#include "dialogs/dialog_look.h"

#include <QList>

class QCheckBox;
class QLabel;
class QPushButton;

struct BlackListResult {
    bool saved = false;
    QString letters; // what was stored in [USB] BLUnit ("CDZ")
};

// The black list of drive letters A to Z ([USB] BLUnit): the ticked
// letters, upper case, in alphabetical order, nothing between them.
class TFormBL : public TVelkoDialog {
    Q_OBJECT
public:
    explicit TFormBL(const QString& appDir, QWidget* parent = nullptr);
    static BlackListResult Run(const QString& appDir, QWidget* owner);

    const BlackListResult& Result() const { return result_; }
    void BtnSaveClick();
    void BtnClearClick();

protected:
    void FormShow() override;

private:
    QLabel* labelDescr_;
    QList<QCheckBox*> checks_; // A..Z
    QLabel* note_;
    QPushButton* btnSave_;
    QPushButton* btnClear_;
    BlackListResult result_;
};
