// The licence text in the agreement dialog and the about box: each of its
// paragraphs is one line of the memo, which wraps it at its own width;
// the file keeps its lines at a readable width.
#include "dialogs/dialog_look.h"
#include "dialogs/forminfo.h"
#include "dialogs/formlicense.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <gtest/gtest.h>

TEST(LicenceText, ParagraphLinesAreJoined)
{
    const struct {
        const char* file;
        const char* shown;
    } cases[] = {
        {"", ""},
        {"One line\n", "One line"},
        {"Title\n\nfirst part\nsecond part.\n", "Title\n\nfirst part second part."},
        {"a\r\nb\r\n\r\nc\r\n", "a b\n\nc"},
        {"  indented\n  goes on  \n\n\n1. Heading\n", "indented goes on\n\n\n1. Heading"},
        {"no final break\nat all", "no final break at all"},
        {"\nstarts blank\n", "\nstarts blank"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinParagraphLines(QString::fromUtf8(c.file)), QString::fromUtf8(c.shown)) << c.file;
}

namespace {
// The memo shows the shipped licence's paragraphs whole, each wrapped by the
// memo within its width.
void ExpectWrappedByTheMemo(QPlainTextEdit* memo)
{
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    const QStringList shown = memo->toPlainText().split('\n');
    // Not a line ends inside a sentence: a paragraph ends where the file's
    // blank line is.
    for (int i = 0; i + 1 < shown.size(); ++i) {
        if (!shown[i].isEmpty()) {
            EXPECT_TRUE(shown[i + 1].isEmpty()) << shown[i].toStdString();
        }
    }
    const auto warranty = std::find_if(shown.cbegin(), shown.cend(), [](const QString& line) {
        return line.startsWith("The program is distributed in the hope");
    });
    ASSERT_NE(warranty, shown.cend());
    EXPECT_TRUE(warranty->endsWith("for more details.")) << warranty->toStdString();
    // The memo wraps that paragraph into several lines of its own width.
    const QTextBlock block = memo->document()->findBlockByNumber(int(warranty - shown.cbegin()));
    ASSERT_TRUE(block.isValid());
    memo->setTextCursor(QTextCursor(block));
    memo->ensureCursorVisible();
    QApplication::processEvents();
    EXPECT_GT(block.layout()->lineCount(), 1);
}
} // namespace

TEST(LicenceText, TheAgreementAndTheAboutBoxWrapTheShippedLicence)
{
    TempProgramFolder app;
    QDir(app.path()).mkpath("CFG");
    ASSERT_TRUE(QFile::copy(SourceDir() + "/data/license.txt", app.path() + "/CFG/license.txt"));
    const QString file = QString::fromUtf8(ReadWholeFile(app.path() + "/CFG/license.txt"));
    // The file itself stays readable: no line longer than 80 characters.
    for (const QString& line : file.split('\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();

    TFormLicense agreement(app.path());
    agreement.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&agreement));
    ExpectWrappedByTheMemo(agreement.findChild<QPlainTextEdit*>("MemoLic"));
    EXPECT_EQ(agreement.findChild<QPlainTextEdit*>("MemoLic")->toPlainText(), JoinParagraphLines(file));

    ScriptedPrompts prompts;
    TFormInfo about(app.path(), InfoBoxData{}, prompts, 1);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ExpectWrappedByTheMemo(about.findChild<QPlainTextEdit*>("MemoDisc"));
    EXPECT_EQ(about.findChild<QPlainTextEdit*>("MemoDisc")->toPlainText(), JoinParagraphLines(file));
}
