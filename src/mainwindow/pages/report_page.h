#pragma once
#include <QList>
#include <QSpinBox>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRect;
class TImage;
struct UsbDisplay;

// The copy-count box: a typed number outside 1..5, 0 or a letter falls back
// to 1 when the edit ends (a plain spin box would clamp 7 to 5 or refuse
// the key).
class TCopiesSpin : public QSpinBox {
    Q_OBJECT
public:
    explicit TCopiesSpin(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

// The report tab (TabREP): the memo and its search, the chosen drive's data
// with its copy count, and the burner box with the settings report. Widgets
// only: the window wires them.
class TReportPage : public QWidget {
    Q_OBJECT
public:
    // Tool images with hover shapes are added to tools.
    explicit TReportPage(QList<TImage*>& tools, QWidget* parent = nullptr);

    QPlainTextEdit* reportEdit() const { return report_; }
    QLineEdit* searchText() const { return search_; }
    TImage* searchImage() const { return searchAll_; }
    TImage* readSetImage() const { return readSet_; }
    QAbstractButton* clearButton() const { return clear_; }
    TCopiesSpin* copies() const { return copies_; }
    // The burner box: the writer found, its vendor and model, the speeds.
    QComboBox* burners() const { return burners_; }
    QLineEdit* vendor() const { return vendor_; }
    QLineEdit* model() const { return model_; }
    QComboBox* speeds() const { return speeds_; }
    TImage* searchBurnImage() const { return searchBurn_; }

    // The six drive fields and the group's caption; "USB" with no drive.
    void ShowDrive(const UsbDisplay& drive);
    void ClearDrive();
    void SetDriveCaption(const QString& caption);
    // The label field of the drive shown.
    QString DriveLabelText() const;
    // A row under the memo for a job's gauge (the digest job's).
    void AddJobRow(QWidget* row);
    // The memo scrolled to its newest line, and kept there whenever it is
    // laid out again (the page shown, the window resized) until the user
    // scrolls it: a job's last word is what the page shows.
    void ShowNewestLine();
    bool FollowsNewestLine() const { return followEnd_; }
    // Where the memo's newest line with text stands, in the memo's
    // viewport; empty when the memo holds no text.
    QRect NewestLineRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScrollToEnd();
    // The chosen drive's fields with the copy count, and the burner's with
    // the settings report and the burner search.
    QGroupBox* MakeDriveBox(QWidget* parent);
    QGroupBox* MakeBurnerBox(QList<TImage*>& tools, QWidget* parent);

    QPlainTextEdit* report_ = nullptr;
    QLineEdit* search_ = nullptr;
    TImage* searchAll_ = nullptr;
    TImage* readSet_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QGroupBox* drive_ = nullptr;
    QList<QLineEdit*> fields_; // device, label, UUID, serial, total, free
    TCopiesSpin* copies_ = nullptr;
    QComboBox* burners_ = nullptr;
    QLineEdit* vendor_ = nullptr;
    QLineEdit* model_ = nullptr;
    QComboBox* speeds_ = nullptr;
    TImage* searchBurn_ = nullptr;
    bool followEnd_ = false;
};
