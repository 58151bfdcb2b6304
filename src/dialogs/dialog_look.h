#pragma once
#include "core/messages.h"
#include "dialogs/captions.h"

#include <QDialog>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The look every dialog of the program shares: centred on the screen, a
// dark blue background with white label text, button captions taken from
// the translatable texts when the dialog is shown, and the font size the
// user chose (Settings/textsize of CFG/VELKO.ini, 10 when none is stored).
inline const QColor DialogBackground(41, 67, 119);

// Button captions more than one dialog shows.
inline constexpr ResString rsclear{"rsclear", "Clear"};
inline constexpr ResString rssave{"rssave", "Save"};
inline constexpr ResString rsexit{"rsexit", "Exit"};

// The stored font size rule, read when a dialog is shown.
int DialogFontSize(const QString& appDir);

// A text file kept at a readable width (the licence): the lines of each
// paragraph joined into one, so a memo wraps it at its own width; blank
// lines still part the paragraphs. Nullopt when the file cannot be read.
QString JoinParagraphLines(const QString& text);
std::optional<QString> ParagraphText(const QString& path);

class TVelkoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TVelkoDialog(const QString& appDir, QWidget* parent = nullptr);
    QString ProgramFolder() const { return appDir_; }

protected:
    // The dialog's fixed captions, put in the current language when it is shown.
    void SetCaptions(CaptionTable captions) { captions_ = captions; }
    // Sets captions and values when the dialog is shown (the look is applied first).
    virtual void FormShow() {}
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLook();
    QString appDir_;
    CaptionTable captions_;
};

// The Save and Clear buttons of a settings dialog, right-aligned in a row
// for the foot of its layout; Save is the default button.
struct SaveClearButtons {
    QPushButton* save;
    QPushButton* clear;
    QHBoxLayout* row;
};
SaveClearButtons MakeSaveClearButtons(QWidget* dialog, const QString& saveName = QStringLiteral("BtnSave"),
                                      const QString& clearName = QStringLiteral("BtnClear"));
// A red note under a dialog's fields (object name NoteLabel), hidden until
// it has something to say.
QLabel* MakeNoteLabel(QWidget* dialog);
void ShowNote(QLabel* note, const QString& text);

// Shows the dialog modally over the whole program and returns it.
template <class Dialog>
Dialog& ShowModal(Dialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
    return dialog;
}
