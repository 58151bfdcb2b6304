// The hash comparison dialog: pasted digests against the computed ones.
#include "dialogs/formhash.h"
#include "scripted_prompts.h"
#include "testutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
const QString kMd5 = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
const QString kSha1 = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
} // namespace

TEST(HashComparison, PastedPairsGiveTheirLines)
{
    struct Case {
        QString md5, sha1;
        QStringList lines;
    };
    const QList<Case> cases = {
        {"", "", {}},
        {kMd5, "", {"The md5 is the same"}},
        {"", kSha1, {"The sha1 is the same"}},
        {kMd5, kSha1.left(39) + "e", {"The md5 is the same", "The sha1 is different"}},
        {kMd5.left(31), kSha1, {"The md5 is different", "The sha1 is the same"}},
        // The same digest in capitals, or with blanks from a copied line.
        {kMd5.toUpper(), " " + kSha1.toUpper() + " \t", {"The md5 is the same", "The sha1 is the same"}},
        {kMd5 + " ", kSha1 + "\n", {"The md5 is the same", "The sha1 is the same"}},
        // A digest pasted into the other's edit, and plain blanks.
        {kSha1, kMd5, {"The md5 is different", "The sha1 is different"}},
        {"   ", "", {"The md5 is different"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.md5 + "|" + c.sha1).toStdString());
        EXPECT_EQ(HashComparisonLines(kMd5, kSha1, c.md5, c.sha1), c.lines);
    }
}

// Three cases. OK with a matching md5 and a differing sha1 gives one message, its two lines joined
// by a newline. OK with both fields empty gives no message, so Result().compared stays false. Exit
// gives no message even when both digests match.
TEST(HashComparison, DialogShowsDigestsAndTellsTheVerdict)
{
    QTemporaryDir app;
    struct Case {
        const char* button;
        QString md5, sha1;
        QStringList messages;
    };
    const QList<Case> cases = {
        {"BtnOK", kMd5.toUpper(), kSha1.left(20), {"The md5 is the same\nThe sha1 is different"}},
        {"BtnOK", "", "", {}},
        {"BtnExit", kMd5, kSha1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ScriptedPrompts prompts;
        // The arguments are the program folder, the ISO path, the computed md5 and sha1, and the
        // prompts. The labels then show the ISO path and each computed digest after its "MD5 : "
        // or "SHA1 : " prefix.
        TFormHash dialog(app.path(), "/isos/debian.iso", kMd5, kSha1, prompts);
        dialog.show();
        EXPECT_EQ(dialog.findChild<QLabel*>("LabelISO")->text(), "/isos/debian.iso");
        EXPECT_EQ(dialog.findChild<QLabel*>("Label_MD5")->text(), "MD5 : " + kMd5);
        EXPECT_EQ(dialog.findChild<QLabel*>("Label_SHA1")->text(), "SHA1 : " + kSha1);
        EXPECT_EQ(dialog.findChild<QPushButton*>("BtnOK")->text(), "OK");
        EXPECT_EQ(dialog.findChild<QPushButton*>("BtnExit")->text(), "Exit");
        dialog.findChild<QLineEdit*>("Edit_MD5")->setText(c.md5);
        dialog.findChild<QLineEdit*>("Edit_SHA1")->setText(c.sha1);
        dialog.findChild<QPushButton*>(c.button)->click();
        // OK and Exit both hide the dialog, whether or not a message was shown.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(prompts.Messages(), c.messages);
        // In these cases, compared is true exactly when a message was shown.
        EXPECT_EQ(dialog.Result().compared, !c.messages.isEmpty());
    }
}
