/*
 * Tests WidgetPrompts without a person at the keyboard. Before each blocking prompt call, a
 * BoxAnswer or the arm lambda starts a timer that polls the top-level widgets until the dialog is
 * visible, records what it shows and then answers it. The checks cover masked and plain text
 * input, openUrl refusing other folders and schemes, and markup in boxes being shown as plain
 * text.
 */
#include "dialogs/widget_prompts.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Answers the next input box once it is shown; records what it showed.
struct BoxAnswer {
    // Poll fills these from the dialog it answered; the test reads them after the prompt returns.
    QString caption, label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    void Arm(const QString& text, bool accept)
    {
        // A zero-delay timer fires only once an event loop runs, here the modal loop that askText
        // enters. A direct call to Poll would find no box yet.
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
            // Accepting makes askText return the text just set; rejecting makes it return no
            // value, as the second case checks.
            accept ? box->accept() : box->reject();
            return;
        }
        // No input box is visible yet, so this tries again in 10 ms. There is no limit, so polling
        // goes on for as long as no box appears.
        QTimer::singleShot(10, [this, text, accept] { Poll(text, accept); });
    }
};
} // namespace

TEST(WidgetPrompts, MaskedBoxReturnsTheAnswerOrNothing)
{
    WidgetPrompts prompts;
    BoxAnswer a;
    a.Arm("pass word", true);
    EXPECT_EQ(prompts.askText("Insert password", "Insert sudo password", true), std::optional<QString>("pass word"));
    EXPECT_EQ(a.caption, "Insert password");
    EXPECT_EQ(a.label, "Insert sudo password");
    EXPECT_EQ(a.echo, QLineEdit::Password);

    BoxAnswer b;
    b.Arm("ignored", false);
    EXPECT_FALSE(prompts.askText("Insert password (Retry)", "Insert sudo password", true).has_value());
    EXPECT_EQ(b.caption, "Insert password (Retry)");

    // A plain question shows what is typed.
    BoxAnswer c;
    c.Arm("a name", true);
    EXPECT_EQ(prompts.askText("Name", "Name of the drive", false), std::optional<QString>("a name"));
    EXPECT_EQ(c.echo, QLineEdit::Normal);
}

TEST(WidgetPrompts, OpensOnlyWebMailAndOwnFolders)
{
    QTemporaryDir own, other;
    WidgetPrompts prompts(nullptr, {own.path()});
    // Refused before anything reaches the desktop.
    for (const QUrl& url : {QUrl("file://" + other.path()), QUrl("javascript:alert(1)"), QUrl("ftp://host/x"),
                            QUrl("file:///etc/passwd"), QUrl("smb://host/share")})
        EXPECT_FALSE(prompts.openUrl(url)) << url.toString().toStdString();
}

TEST(WidgetPrompts, MessageAndQuestionShowMarkupAsText)
{
    WidgetPrompts prompts;
    // Holds an image tag and bold markup; with Qt::PlainText the box shows these characters
    // unrendered.
    const QString name = "<img src=\"file:///etc/passwd\"><b>Rescue</b>";
    struct Seen {
        Qt::TextFormat format = Qt::AutoText;
        QString text;
    };
    auto arm = [](Seen& seen, QMessageBox::StandardButton answer) {
        // The shared_ptr lets the lambda reschedule itself after arm returns. The lambda holds
        // seen by reference, so Seen must outlive the answer.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&seen, answer, poll] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                seen.format = box->textFormat();
                seen.text = box->text();
                // Clicking the given standard button closes the box; clicking Yes makes confirm
                // return true.
                box->button(answer)->click();
                return;
            }
            QTimer::singleShot(10, *poll);
        };
        QTimer::singleShot(0, *poll);
    };
    Seen question;
    arm(question, QMessageBox::Yes);
    EXPECT_TRUE(prompts.confirm("Remove " + name, "Do you want to delete " + name + " from USB?"));
    EXPECT_EQ(question.format, Qt::PlainText);
    EXPECT_EQ(question.text, "Do you want to delete " + name + " from USB?");
    Seen message;
    arm(message, QMessageBox::Ok);
    prompts.message("VELKO Tallimor", name, Severity::Information);
    EXPECT_EQ(message.format, Qt::PlainText);
    EXPECT_EQ(message.text, name);
}
