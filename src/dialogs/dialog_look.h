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

class TDialogScroll;

// Every dialog of the program is laid out the same way: what it shows (its
// body) in a scroll area, and the row of its buttons (its foot) beneath it,
// outside the scroll area. It opens at its start size, larger when its
// content needs more at the user's font size or in a longer language, and
// grows with its content while it is open (a red note that shows), never
// beyond the free area of its screen: what does not fit there is scrolled
// to, and the buttons stay in view.
class TVelkoDialog : public QDialog {
    Q_OBJECT
public:
    explicit TVelkoDialog(const QString& appDir, QWidget* parent = nullptr);
    QString ProgramFolder() const { return appDir_; }
    // Sized again to what it shows, never smaller than it is; kept on its
    // screen.
    void FitToContent();
    // Shown with its look, captions and values, at its size and place.
    void setVisible(bool visible) override;

protected:
    // The dialog's fixed captions, put in the current language when it is shown.
    void SetCaptions(CaptionTable captions) { captions_ = captions; }
    // Sets captions and values when the dialog is shown (the look is applied first).
    virtual void FormShow() {}
    // What the dialog shows: give it a layout (its margins are the
    // dialog's own, so the layout needs none).
    QWidget* Body() const { return body_; }
    // The row of buttons at the foot, always in view.
    void SetFoot(QLayout* row);
    // The size the dialog opens at when its content needs no more.
    void SetStartSize(const QSize& size) { start_ = size; }
    // The margins around the body and the foot.
    void SetFrameMargins(int left, int top, int right, int bottom);

private:
    void ApplyLook();
    // The size the content asks for at the width it would be given, at
    // least the start size, at most the screen's room.
    QSize WantedSize(const QSize& room) const;
    // opening: at the size the content asks for, centred; else never
    // smaller than it is.
    void Fit(bool opening);
    void KeepOnScreen(bool centre);
    QString appDir_;
    CaptionTable captions_;
    QSize start_;
    QWidget* body_ = nullptr;
    TDialogScroll* scroll_ = nullptr;
    QLayout* foot_ = nullptr;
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
