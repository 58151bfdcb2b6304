#pragma once
#include "core/records.h"
#include "dialogs/dialog_look.h"

#include <QHash>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class UiPrompts;

inline constexpr ResString rstitletout{"rstitletout", "Set Boot Timeout"};
inline constexpr ResString rssettimeoutboot{"rssettimeoutboot", "Set timeout, in seconds, for boot %s"};
inline constexpr ResString rssettitleram{"rssettitleram", "Set Memory RAM"};
inline constexpr ResString rssetmemoryram{"rssetmemoryram", "Set memory in Mb reserved for Qemu"};
inline constexpr ResString rsexampleram{"rsexampleram", "example 128 for set 128 Mb"};
inline constexpr ResString rssetproxy{"rssetproxy", "Set proxy parameters"};
inline constexpr ResString rssetproxyuser{"rssetproxyuser", "Set proxy username:"};
inline constexpr ResString rssetproxypass{"rssetproxypass", "Set proxy password:"};
inline constexpr ResString rsproxykeyring{"rsproxykeyring", "The password is kept in the desktop keyring."};
inline constexpr ResString rsproxythisrun{"rsproxythisrun",
                                          "No desktop keyring: the password is kept for this run only."};
inline constexpr ResString rsinvalidfn{"rsinvalidfn", "Invalid format number"};
inline constexpr ResString rsincomparam{"rsincomparam", "incomplete parameters"};

// The boot timeouts are kept in tenths of a second (what the syslinux menus
// read) and asked in seconds; the memory for QEMU in whole MB.
inline constexpr int MaxBootTimeoutSeconds = 3600;
inline constexpr int MinQemuMemoryMb = 32;
inline constexpr int MaxQemuMemoryMb = 65536;
// "40", "12.5": the seconds a stored timeout stands for.
QString TimeoutSecondsText(int tenths);
// Seconds typed (a whole number or one decimal, 0 to 3600) as tenths.
std::optional<int> ParseTimeoutSeconds(const QString& text);
std::optional<int> ParseQemuMemory(const QString& text);

// What the dialog did when it closed.
struct InsertTextResult {
    bool saved = false;
    QString mode;
    QString value; // what was stored from the first field (tenths for a timeout)
};

// The single-text settings dialog. One class serves several uses, chosen by
// the mode word given when it is made; each mode is a row of handlers
// (RegisterMode) that fill the dialog when it shows and save it, so further
// modes join without changes here. The settings modes "ISO", "USB",
// "memoryRAM" and "proxy" are built in.
class TInsertText : public TVelkoDialog {
    Q_OBJECT
public:
    struct Mode {
        std::function<void(TInsertText&)> show; // title, prompts, values, which fields show
        std::function<bool(TInsertText&)> save; // true: stored, the dialog closes
    };
    static void RegisterMode(const QString& word, const Mode& mode);
    static bool HasMode(const QString& word);

    // The instance made beside the main window at start-up (never shown).
    explicit TInsertText(QWidget* parent = nullptr);
    // CreateMode: prompts tells refusals.
    TInsertText(const QString& appDir, const QString& mode, UiPrompts& prompts, QWidget* parent = nullptr);

    // CreateForSoftware: the entry modes (dialogs/insertText_entry.h) work on
    // this catalog entry; keys are the candidates its catalog file is read with.
    TInsertText(const QString& appDir, const QString& mode, const SoftwarePtr& entry, const QStringList& keys,
                UiPrompts& prompts, QWidget* parent = nullptr);

    // Shows the dialog for the mode modally and returns what it did.
    static InsertTextResult Run(const QString& appDir, const QString& mode, UiPrompts& prompts, QWidget* owner);

    const QString& ModeWord() const { return mode_; }
    UiPrompts& Prompts() const { return *prompts_; }
    InsertTextResult Result() const { return result_; }
    const SoftwarePtr& Entry() const { return entry_; }
    const QStringList& Keys() const { return keys_; }

    QLabel* LabelDescr() const { return labelDescr_; }
    QLabel* LabelDescr2() const { return labelDescr2_; }
    QLabel* LabelNote() const { return labelNote_; }
    QLineEdit* EditText() const { return editText_; }
    QLineEdit* EditText2() const { return editText2_; }
    QPushButton* Default1() const { return default1_; }
    QPushButton* Default2() const { return default2_; }
    // Shows the second prompt and field (with widths for longer texts).
    void ShowSecondField(bool wide);
    // What a save stored from the first field.
    void SetSavedValue(const QString& value) { result_.value = value; }

    void BtnSaveClick();
    void BtnClearClick();

protected:
    void FormShow() override;

private:
    void Build();
    QString mode_;
    UiPrompts* prompts_ = nullptr;
    SoftwarePtr entry_;
    QStringList keys_;
    InsertTextResult result_;
    QLabel* labelDescr_ = nullptr;
    QLabel* labelDescr2_ = nullptr;
    QLabel* labelNote_ = nullptr;
    QLineEdit* editText_ = nullptr;
    QLineEdit* editText2_ = nullptr;
    QPushButton* default1_ = nullptr;
    QPushButton* default2_ = nullptr;
    QPushButton* btnSave_ = nullptr;
    QPushButton* btnClear_ = nullptr;
};
