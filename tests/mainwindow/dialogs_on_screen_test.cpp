// Every dialog as it opens over the window on the screen the test runs on
// (the free areas of two laptop screens under a desktop panel, in ctest
// entries of their own): at the largest font size the File menu gives, and
// the Extra editor at every size it gives and after a refused save, each
// dialog stays within the screen's free area, its buttons in view, and
// nothing in it is cut off or squeezed; what does not fit is scrolled to.
#include "core/ini.h"
#include "core/po_file.h"
#include "every_dialog.h"
#include "mainwindow/formmain.h"
#include "mainwindow/formmain_startup.h"
#include "wait_for.h"
#include "widget_reach.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace {

// What is wrong with the dialog as it stands on its screen; empty when all
// is well.
QStringList Faults(QDialog& d)
{
    // Changes reach the layouts through posted events, each layout asking
    // the one it stands in and the dialog growing after: what is wrong once
    // they have settled is the finding.
    (void)QTest::qWaitFor([&] { return CutWidgets(&d).isEmpty() && SqueezedWidgets(&d).isEmpty(); }, 2000);
    QStringList faults;
    const QRect free = d.screen()->availableGeometry();
    if (!free.contains(d.frameGeometry()))
        faults << QStringLiteral("the dialog at %1,%2 %3x%4 leaves the free area %5x%6")
                      .arg(d.frameGeometry().x())
                      .arg(d.frameGeometry().y())
                      .arg(d.frameGeometry().width())
                      .arg(d.frameGeometry().height())
                      .arg(free.width())
                      .arg(free.height());
    // The buttons that close it stand outside what scrolls, whole on the
    // screen.
    auto* scroll = d.findChild<QScrollArea*>(QStringLiteral("DialogScroll"));
    if (!scroll)
        faults << QStringLiteral("no scroll area around the body");
    int foot = 0;
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&d) || (scroll && scroll->isAncestorOf(b)))
            continue;
        ++foot;
        const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
        const QRect shown(d.mapToGlobal(QPoint(0, 0)), d.size());
        if (!free.contains(at) || !shown.contains(at))
            faults << b->objectName() + " is out of view";
    }
    if (foot == 0)
        faults << QStringLiteral("no button in the foot");
    for (const CutWidget& c : CutWidgets(&d)) {
        std::ostringstream text;
        text << c;
        faults << QString::fromStdString(text.str());
    }
    faults << SqueezedWidgets(&d);
    return faults;
}

std::unique_ptr<TFormMain> StartAt(const AppCopy& app, const char* language, int textsize,
                                   const std::shared_ptr<ScriptedPrompts>& prompts)
{
    IniFile ini(app.cfg("VELKO.ini"));
    ini.WriteString("Settings", "UEFI", "GRUB2"); // not a first start
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    ini.WriteString("Settings", "language", language);
    ini.WriteInteger("Settings", "textsize", textsize);
    auto form = std::make_unique<TFormMain>(WithPrompts(MakeProgramContext(app.path(), prompts), prompts));
    EXPECT_TRUE(FormCreate(*form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    return form;
}

// What xwininfo tells of an X window, line by line: "name: value".
QMap<QString, QString> WindowInfo(const QString& id, const QStringList& options = {})
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), options + QStringList{QStringLiteral("-id"), id});
    xwininfo.waitForFinished(10000);
    QMap<QString, QString> info;
    for (const QString& line : QString::fromLocal8Bit(xwininfo.readAllStandardOutput()).split('\n')) {
        const int colon = line.indexOf(':');
        if (colon > 0)
            info.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return info;
}

// The frame the window manager put around a top-level window, as the X
// server has it: the window's ancestor that stands on the root window, its
// border included. Nullopt while the window manager has not framed it.
std::optional<QRect> ServerFrame(QWidget& window)
{
    QString id = QStringLiteral("0x") + QString::number(window.winId(), 16);
    QString frame;
    for (;;) {
        const QMap<QString, QString> tree = WindowInfo(id, {QStringLiteral("-tree")});
        const QString root = tree.value(QStringLiteral("Root window id")).section(' ', 0, 0);
        const QString parent = tree.value(QStringLiteral("Parent window id")).section(' ', 0, 0);
        if (root.isEmpty() || parent.isEmpty())
            return std::nullopt;
        if (parent == root)
            break;
        frame = id = parent;
    }
    if (frame.isEmpty())
        return std::nullopt;
    const QMap<QString, QString> at = WindowInfo(frame);
    const int border = at.value(QStringLiteral("Border width")).toInt();
    return QRect(at.value(QStringLiteral("Absolute upper-left X")).toInt() - border,
                 at.value(QStringLiteral("Absolute upper-left Y")).toInt() - border,
                 at.value(QStringLiteral("Width")).toInt() + 2 * border,
                 at.value(QStringLiteral("Height")).toInt() + 2 * border);
}

} // namespace

TEST(DialogsOnTheScreen, EveryDialogFitsTheFreeAreaWithItsButtonsInView)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    const QString free = QStringLiteral("%1x%2")
                             .arg(QGuiApplication::primaryScreen()->availableGeometry().width())
                             .arg(QGuiApplication::primaryScreen()->availableGeometry().height());
    const QString pictures = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    for (const char* language : {"it", "en"}) {
        std::unique_ptr<TFormMain> form = StartAt(app, language, 10, prompts);
        form->show();
        // The largest size, as the user reaches it.
        for (int step = 0; step < 10; ++step)
            form->Item("MenuFontIncrease")->trigger();
        ASSERT_EQ(IniFile(app.cfg("VELKO.ini")).ReadInteger("Settings", "textsize", 0), 24);
        for (const DialogOpener& opener : EveryDialog(*form, app.path(), *prompts)) {
            const QString where = QLatin1String(language) + " " + opener.name + " on " + free;
            QStringList faults;
            const auto look = [&](QDialog& d) { faults = Faults(d); };
            EXPECT_TRUE(WhileModal(opener.open, look, opener.close)) << where.toStdString();
            EXPECT_TRUE(faults.isEmpty()) << where.toStdString() << ":\n  " << faults.join("\n  ").toStdString();
        }

        // Extra > "Add Extra ISO" at every size the font commands give,
        // its first boot mode chosen (a note says it needs GRUB4DOS) and
        // saved with nothing filled in: the red notes show under their
        // fields, and the rows keep their height.
        QList<int> sizes{8, 6};
        for (int size = 2; size <= 24; size += 2)
            sizes << size;
        for (const int size : sizes) {
            IniFile(app.cfg("VELKO.ini")).WriteInteger("Settings", "textsize", size);
            const QString where = QStringLiteral("%1 Extra editor at %2 on %3").arg(language).arg(size).arg(free);
            const bool shot = !pictures.isEmpty() && size == 24 && free == "1280x680" &&
                              QLatin1String(language) == QLatin1String("it");
            QStringList before, after;
            bool pictured = false;
            const auto refusedSave = [&](QDialog& d) {
                before = Faults(d);
                d.findChild<QRadioButton*>("RadioMode")->click();
                EXPECT_TRUE(d.findChild<QLabel*>("LabelModeNote")->isVisible()) << where.toStdString();
                d.findChild<QPushButton*>("BtnSave")->click();
                EXPECT_TRUE(d.findChild<QLabel*>("LabelNameErr")->isVisible()) << where.toStdString();
                EXPECT_TRUE(d.findChild<QLabel*>("LabelNameISOErr")->isVisible()) << where.toStdString();
                after = Faults(d);
                if (shot) {
                    // Scrolled to its end: the notes and the buttons in view.
                    auto* scroll = d.findChild<QScrollArea*>("DialogScroll");
                    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                    QApplication::processEvents();
                    pictured = d.grab().save(pictures + "/extra-editor-largest-1280x680-it.png");
                }
            };
            EXPECT_TRUE(WhileModal([&] { form->Item("MenuExtraAdd")->trigger(); }, refusedSave)) << where.toStdString();
            EXPECT_TRUE(before.isEmpty()) << where.toStdString() << ":\n  " << before.join("\n  ").toStdString();
            EXPECT_TRUE(after.isEmpty()) << where.toStdString() << " after the refused save:\n  "
                                         << after.join("\n  ").toStdString();
            EXPECT_EQ(pictured, shot);
        }
        form->hide();
    }
    ApplyLanguage(QString(), QString());
}

// Under a window manager (its own ctest entries start Xvfb and openbox with
// a 40-px panel; elsewhere it skips): every dialog's first opening over a
// window started at each font size puts its whole frame, title bar and
// borders included, on the screen's free area, where its title can be
// dragged. Offscreen there is no frame to see.
TEST(DialogsUnderAWindowManager, EveryDialogOpensWithItsWholeFrameInTheWorkArea)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a window manager: runs in its own entries, dialogs_framed_*, under Xvfb and openbox";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    // The panel is in effect: the work area the window manager announced.
    ASSERT_LT(free.height(), screen.height()) << "no panel: the window manager announced no work area";
    const QString on = QStringLiteral("%1x%2 (free %3x%4)")
                           .arg(screen.width())
                           .arg(screen.height())
                           .arg(free.width())
                           .arg(free.height());
    const QString pictures = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    for (const int size : {10, 20, 24}) {
        std::unique_ptr<TFormMain> form = StartAt(app, "it", size, prompts);
        form->show();
        VELKO_WAIT_FOR(ServerFrame(*form), 10000);
        for (const DialogOpener& opener : EveryDialog(*form, app.path(), *prompts)) {
            const QString where = QStringLiteral("%1 at %2 on %3").arg(opener.name).arg(size).arg(on);
            std::optional<QRect> frame;
            testing::AssertionResult framed = testing::AssertionSuccess();
            const auto look = [&](QDialog& d) {
                // The window manager frames it once it is mapped; what
                // the dialog does as it settles comes after. The frame is
                // read from the X server, not from what the toolkit
                // believes of it.
                framed = VELKO_WAITED_FOR(ServerFrame(d), 10000);
                (void)Faults(d);
                QApplication::processEvents();
                frame = ServerFrame(d);
                if (!pictures.isEmpty() && size == 20 && screen.height() == 720 && opener.name == "TFormOther") {
                    EXPECT_TRUE(d.screen()->grabWindow(0).save(pictures + "/dialog-under-openbox-font20-1280x720.png"));
                }
            };
            EXPECT_TRUE(WhileModal(opener.open, look, opener.close)) << where.toStdString();
            EXPECT_TRUE(framed) << where.toStdString();
            ASSERT_TRUE(frame) << where.toStdString();
            EXPECT_TRUE(free.contains(*frame))
                << where.toStdString() << ": the frame at " << frame->x() << "," << frame->y() << " " << frame->width()
                << "x" << frame->height() << " leaves the free area";
        }
        form->hide();
    }
    ApplyLanguage(QString(), QString());
}
