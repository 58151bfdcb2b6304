// The digest commands of the File menu as a user meets them: the items by
// object name, the file dialogs answered by the scripted prompts, the report
// tab's lines and gauge, the stop control, and the comparison dialog.
#include "../mediatools/media_fixture.h"
#include "dialogs/formhash.h"
#include "mainwindow/controllers/hash_controller.h"
#include "mainwindow/formmain.h"
#include "report_view.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct HashWindow {
    TempProgramFolder app;
    std::shared_ptr<ScriptedPrompts> scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form{WithPrompts(app.Context(), scripted)};
    ScriptedPrompts& prompts = *scripted;

    QString Iso(const QString& name, const QByteArray& data)
    {
        QDir().mkpath(app.path() + "/ISO");
        const QString path = app.path() + "/ISO/" + name;
        WriteWholeFile(path, data);
        return path;
    }
    int Page() const { return form.findChild<QStackedWidget*>("PageControl")->currentIndex(); }
    QStringList Report() const { return form.ReportText().split('\n'); }
    // Triggers the item and waits for the digest job it starts to end.
    void RunItem(const char* item)
    {
        QSignalSpy ended(&form.Hashes(), &HashController::jobEnded);
        form.Item(item)->trigger();
        if (form.Hashes().Running()) {
            ASSERT_TRUE(ended.wait(60000));
        }
    }
};

// Fills the comparison dialog once it shows and presses OK; keeps a picture.
struct HashDialogAnswerer {
    QString md5, sha1;
    QStringList seen; // LabelISO, Label_MD5, Label_SHA1
    QString isoTip{}; // LabelISO's tool-tip: the whole path
    bool answered = false;
    void Arm()
    {
        QTimer::singleShot(0, [this] { Poll(); });
    }
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<TFormHash*>(w);
            if (!d || !d->isVisible())
                continue;
            for (const char* name : {"LabelISO", "Label_MD5", "Label_SHA1"})
                seen << d->findChild<QLabel*>(name)->text();
            isoTip = d->findChild<QLabel*>("LabelISO")->toolTip();
            d->findChild<QLineEdit*>("Edit_MD5")->setText(md5);
            d->findChild<QLineEdit*>("Edit_SHA1")->setText(sha1);
            d->findChild<QPushButton*>("BtnOK")->click();
            answered = true;
            return;
        }
        QTimer::singleShot(10, [this] { Poll(); });
    }
};

} // namespace

TEST(HashWindow, CheckHashReportsDigestsOnTheReportTab)
{
    HashWindow w;
    const QString iso = w.Iso("debian.iso", QByteArray(300000, 'x'));
    w.prompts.QueueFile(iso);
    w.RunItem("MenuFileCheckHash");
    const auto chosen = w.prompts.CallsOf("chooseFile");
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].title, "Load ISO");
    EXPECT_EQ(chosen[0].text, w.app.path() + "/ISO");
    EXPECT_EQ(chosen[0].filters, (QStringList{"Image Disk (*.iso)", "Disk Image (*.img)"}));
    EXPECT_EQ(w.Page(), 6);
    EXPECT_EQ(w.Report(), (QStringList{iso, "MD5: " + SystemSum("md5sum", iso), "SHA1: " + SystemSum("sha1sum", iso)}));
    // The job's row is gone again and the items are back.
    EXPECT_FALSE(w.form.findChild<QWidget*>("HashBar")->isVisible());
    EXPECT_TRUE(w.form.Item("MenuFileCheckHash")->isEnabled());
    EXPECT_TRUE(w.prompts.Messages().isEmpty());

    // A cancelled dialog starts nothing.
    w.prompts.QueueFile(std::nullopt);
    w.form.Item("MenuFileCheckHash")->trigger();
    EXPECT_FALSE(w.form.Hashes().Running());
    EXPECT_EQ(w.Report().size(), 3);
}

TEST(HashWindow, CompareWithTextOpensTheDialogWhenTheDigestsAreReady)
{
    HashWindow w;
    const QString iso = w.Iso("rescue.img", "abc");
    // The dialog opens on the folder of the settings file.
    QDir().mkpath(w.app.path() + "/CFG");
    WriteWholeFile(w.app.path() + "/CFG/VELKO.ini", "[Settings]\nISO_directory=" + w.app.path().toUtf8() + "/ISO\n");
    w.form.ImageAVClick();
    w.prompts.QueueFile(iso);
    HashDialogAnswerer answer{"900150983CD24FB0D6963F7D28E17F72 ", "a9993e364706816aba3e25717850c26c9cd0d89e", {}};
    answer.Arm();
    QSignalSpy ready(&w.form.Hashes(), &HashController::digestsReady);
    w.RunItem("MenuFileCompHashText");
    ASSERT_TRUE(ready.count() == 1 || ready.wait(10000));
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(w.prompts.CallsOf("chooseFile")[0].title, "Choose ISO");
    EXPECT_EQ(w.prompts.CallsOf("chooseFile")[0].text, w.app.path() + "/ISO");
    // The path is whole in the tip; the label shows it whole, or, when the
    // temp folder makes it long, its two ends around an ellipsis.
    ASSERT_EQ(answer.seen.size(), 3);
    EXPECT_EQ(answer.isoTip, iso);
    const QString shown = answer.seen[0];
    if (shown != iso) {
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_TRUE(iso.startsWith(shown.left(cut))) << shown.toStdString();
        EXPECT_TRUE(iso.endsWith(shown.mid(cut + 1))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("rescue.img")) << shown.toStdString();
    }
    EXPECT_EQ(answer.seen.mid(1), (QStringList{"MD5 : 900150983cd24fb0d6963f7d28e17f72",
                                               "SHA1 : a9993e364706816aba3e25717850c26c9cd0d89d"}));
    EXPECT_EQ(w.prompts.Messages(), (QStringList{"The md5 is the same\nThe sha1 is different"}));
    // The lines went to the report, the tab stayed where it was.
    EXPECT_EQ(w.Page(), 0);
    EXPECT_EQ(w.Report().value(1), "MD5: 900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(w.form.isEnabled());
}

TEST(HashWindow, CompareTwoImagesReportsTheVerdict)
{
    HashWindow w;
    const QString a = w.Iso("a.iso", QByteArray(5000, 'q'));
    const QString b = w.Iso("sub/b.iso", QByteArray(5000, 'q'));
    w.prompts.QueueFile(a);
    w.prompts.QueueFile(b);
    w.RunItem("MenuFileCompHashFile");
    const auto chosen = w.prompts.CallsOf("chooseFile");
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].title, "Choose the first ISO");
    EXPECT_EQ(chosen[1].title, "Choose the second ISO");
    EXPECT_EQ(chosen[1].text, w.app.path() + "/ISO");
    const QStringList r = w.Report();
    ASSERT_EQ(r.size(), 10);
    EXPECT_EQ(r[0], a);
    EXPECT_EQ(r[4], b);
    EXPECT_EQ(r.mid(8), (QStringList{"The md5 is the same", "The sha1 is the same"}));
    EXPECT_EQ(w.Page(), 6);

    // The second dialog cancelled: nothing runs.
    w.form.btnClearReportClick();
    w.prompts.QueueFile(a);
    w.prompts.QueueFile(std::nullopt);
    w.form.Item("MenuFileCompHashFile")->trigger();
    EXPECT_FALSE(w.form.Hashes().Running());
    EXPECT_EQ(w.form.ReportText(), "");
}

TEST(HashWindow, StopEndsTheJobWithoutDigests)
{
    HashWindow w;
    const QString big = w.Iso("huge.iso", {});
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(1) << 40));
    }
    w.prompts.QueueFile(big);
    QSignalSpy progress(&w.form.Hashes(), &HashController::progress);
    QSignalSpy ended(&w.form.Hashes(), &HashController::jobEnded);
    w.form.Item("MenuFileCheckHash")->trigger();
    ASSERT_TRUE(w.form.Hashes().Running());
    auto* bar = w.form.findChild<QWidget*>("HashBar");
    EXPECT_TRUE(bar->isVisibleTo(&w.form));
    EXPECT_FALSE(w.form.Item("MenuFileCheckHash")->isEnabled());
    EXPECT_EQ(w.form.StatusPanelText(1), "Computing MD5 and SHA-1...");
    // The gauge and panel 1 take each value in the signal the spy saw (the
    // window is connected first): nothing more to wait for.
    ASSERT_TRUE(progress.wait(30000));
    // The gauge and the percentage show while it runs, on the report tab
    // and in panel 1 (seen from every tab).
    auto* gauge = w.form.findChild<QProgressBar*>("ProgressHash");
    EXPECT_TRUE(gauge->isVisibleTo(&w.form));
    EXPECT_TRUE(gauge->isTextVisible());
    EXPECT_TRUE(gauge->text().endsWith('%')) << gauge->text().toStdString();
    EXPECT_TRUE(
        QRegularExpression("^Computing MD5 and SHA-1\\.\\.\\. \\d+%$").match(w.form.StatusPanelText(1)).hasMatch())
        << w.form.StatusPanelText(1).toStdString();
    auto* stop = w.form.findChild<QAction*>("HashStop");
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(30000));
    EXPECT_EQ(ended[0][0].value<HashEnd>(), HashEnd::Cancelled);
    EXPECT_EQ(w.Report(), (QStringList{big, big + ": cancelled"}));
    EXPECT_FALSE(bar->isVisibleTo(&w.form));
    EXPECT_TRUE(w.prompts.Messages().isEmpty());
    // The status bar says how it ended.
    EXPECT_EQ(w.form.StatusPanelText(1), big + ": cancelled");
}

// However a digest job ends, the report page shows its newest line (the
// report long and scrolled away from it, or shown from another page) and
// the status bar says how it ended; the picture for the documentation when
// VELKO_SCREENSHOT_DIR names a folder.
TEST(HashWindow, TheEndIsTheReportsNewestLineAndTheStatusBarsText)
{
    HashWindow w;
    w.form.resize(1100, 760);
    w.form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.form));
    const QString iso = w.Iso("debian.iso", QByteArray(300000, 'x'));
    const QString other = w.Iso("copy.iso", QByteArray(300000, 'x'));
    const QString missing = w.app.path() + "/ISO/gone.iso";
    // Settings to report (none are reported without the file).
    QDir().mkpath(w.app.path() + "/CFG");
    WriteWholeFile(w.app.path() + "/CFG/VELKO.ini", "[Settings]\nlanguage=en\n");
    struct Case {
        const char* name;
        const char* item;
        QStringList files; // the files chosen, in turn
        QString status;    // what the status bar says at the end
    };
    const Case cases[] = {
        {"one file's digests", "MenuFileCheckHash", {iso}, "MD5 and SHA-1 of debian.iso computed"},
        {"two files compared", "MenuFileCompHashFile", {iso, other}, "The md5 is the same; The sha1 is the same"},
        {"a file that cannot be read", "MenuFileCheckHash", {missing}, ""},
        {"the digests for the comparison dialog",
         "MenuFileCompHashText",
         {iso},
         "MD5 and SHA-1 of debian.iso computed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A report longer than the memo shows (the settings), read from
        // its top, then another page.
        w.form.ImageREPClick();
        w.form.readSetClick();
        QScrollBar* bar = w.form.findChild<QPlainTextEdit*>("ReportEdit")->verticalScrollBar();
        bar->setSliderPosition(0);
        bar->triggerAction(QAbstractSlider::SliderMove);
        w.form.ImageAVClick();
        for (const QString& f : c.files)
            w.prompts.QueueFile(f);
        HashDialogAnswerer answer;
        if (QLatin1String(c.item) == QLatin1String("MenuFileCompHashText"))
            answer.Arm();
        w.RunItem(c.item);
        QStringList lines = w.Report();
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(w.form.StatusPanelText(1), c.status.isEmpty() ? lines.last() : c.status);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(lines.last().startsWith(missing + ": cannot be read")) << lines.last().toStdString();
        }
        // The text comparison leaves the page where it was: the user goes
        // to the report.
        if (w.Page() != 6)
            w.form.ImageREPClick();
        VELKO_WAIT_FOR(NewestReportLineShown(w.form), 5000);
        EXPECT_GT(w.form.findChild<QPlainTextEdit*>("ReportEdit")->verticalScrollBar()->maximum(), 0);
        if (c.status.isEmpty())
            if (const QString dir = qEnvironmentVariable("VELKO_SCREENSHOT_DIR"); !dir.isEmpty()) {
                EXPECT_TRUE(w.form.grab().save(dir + "/report-after-hash-check.png"));
            }
        w.form.btnClearReportClick();
    }
}
