/*
 * Checks the password prompt from MakeSudoDialogPrompt: ask shows a modal input box, and a
 * BoxAnswer armed just before the call finds that box from the event loop, records its caption,
 * label and echo mode, types the answer and accepts or rejects it. An accepted box yields its
 * text, a rejected one no value.
 */
#include "dialogs/sudo_dialog.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Answers the next input box once it is shown; records what it showed.
struct BoxAnswer {
    QString caption, label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    void Arm(const QString& text, bool accept)
    {
        // A zero timer fires only once ask's own event loop is running, so it runs while the box
        // is up.
        QTimer::singleShot(0, [this, text, accept] { Poll(text, accept); });
    }
    void Poll(const QString& text, bool accept)
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QInputDialog*>(w);
            if (!box || !box->isVisible())
                continue;
            caption = box->windowTitle();
            label = box->labelText();
            echo = box->textEchoMode();
            box->setTextValue(text);
            accept ? box->accept() : box->reject();
            return;
        }
        // No visible box yet: poll again every 10 ms until one shows.
        QTimer::singleShot(10, [this, text, accept] { Poll(text, accept); });
    }
};
} // namespace

TEST(SudoDialog, MaskedBoxReturnsTheAnswerOrNothing)
{
    const SudoPrompt prompt = MakeSudoDialogPrompt();
    BoxAnswer a;
    a.Arm("pass word", true);
    EXPECT_EQ(prompt.ask("Insert password", "Insert sudo password"), std::optional<QString>("pass word"));
    EXPECT_EQ(a.caption, "Insert password");
    EXPECT_EQ(a.label, "Insert sudo password");
    EXPECT_EQ(a.echo, QLineEdit::Password);

    BoxAnswer b;
    b.Arm("ignored", false);
    EXPECT_FALSE(prompt.ask("Insert password (Retry)", "Insert sudo password").has_value());
    EXPECT_EQ(b.caption, "Insert password (Retry)");
}
