// An Extra ISO of the user's own, from the started program to a boot: added
// with the Extra tab's "Add" in mode "memdisk in RAM" for Debian's iPXE
// image, bound through the row's popup, ticked, "Create ISO"; the image then
// boots in QEMU through its Extra menu to iPXE's banner.
#include "boot_harness.h"
#include "boot_menus.h"
#include "core/ini.h"
#include "core/process.h"
#include "dialogs/formextra.h"
#include "dialogs/user_entries.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"
#include "dialog_answer.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The image the test adds as the user's Extra ISO; without it the test skips, and it is copied
// into a work folder before being bound.
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";
// Text that QEMU's screen must show once iPXE has started, which is taken as proof that the entry
// booted.
const char* kIpxeBanner = "Open Source Network Boot Firmware";

} // namespace

TEST(UserEntriesEndToEnd, ExtraIsoInMemdiskModeBootsFromTheBuiltImage)
{
    // The test skips, naming the first of these tools that FindProgram cannot find.
    for (const char* tool : {"genisoimage", "7z"})
        if (FindProgram(tool).isEmpty())
            GTEST_SKIP() << tool << " missing";
    if (!QFileInfo::exists(kIpxeIso))
        GTEST_SKIP() << "ipxe missing";

    AppCopy app;
    QTemporaryDir work;
    {
        // The braces end this IniFile before the window is made from the same folder, so the
        // window starts with GRUB2 for UEFI and no ISO timeout.
        IniFile ini(app.cfg("VELKO.ini"));
        ini.WriteString("Settings", "UEFI", "GRUB2");
        ini.WriteBool("ISO", "TimeoutUseISO", false);
    }
    // The scripted prompts answer the program's file dialogs in queue order (first the image to
    // bind, then the output path), and AllMessages shows what was reported when an assertion
    // fails.
    auto scripted = std::make_shared<ScriptedPrompts>();
    TFormMain form(MakeProgramContext(app.path(), scripted));
    ASSERT_TRUE(FormCreate(form, QDate::currentDate())) << AllMessages(*scripted).toStdString();
    form.show();

    // "Add" on the Extra tab: a memdisk entry for the image.
    DialogAnswer<TFormExtra> add{[](TFormExtra* d) {
        d->findChild<QLineEdit*>("EditName")->setText("Net boot");
        d->findChild<QLineEdit*>("EditNameISO")->setText("ipxe.iso");
        d->findChild<QLineEdit*>("EditHelp")->setText("iPXE from the user's Extra ISO");
        d->findChild<QRadioButton*>("RadioMode")->click();
        // The combo's index is the mode constant itself.
        d->findChild<QComboBox*>("ComboMode")->setCurrentIndex(ModeMemdisk);
        d->findChild<QPushButton*>("BtnSave")->click();
    }};
    add.Arm();
    form.Block(CatalogList::Extra)->AddButton()->click();
    ASSERT_TRUE(add.answered);
    CatalogListModel* extra = form.Tabs().Model(CatalogList::Extra);
    ASSERT_EQ(extra->rowCount(), 1);
    const SoftwarePtr entry = extra->Entry(0);
    EXPECT_EQ(entry->Name, "Net boot");

    // Bound through the row's popup, then ticked.
    QDir(work.path()).mkpath("isos");
    const QString iso = work.path() + "/isos/ipxe.iso";
    ASSERT_TRUE(QFile::copy(kIpxeIso, iso));
    // The popup must be open for row 0 before its "PopupSelectISO" action is triggered, and that
    // action takes the queued path as the chosen file.
    ASSERT_TRUE(form.OpenPopupList(CatalogList::Extra, 0));
    scripted->QueueFile(iso);
    form.Item("PopupSelectISO")->trigger();
    ASSERT_TRUE(form.Tabs().Model(CatalogList::Extra)->Entry(0)->IsBound()) << AllMessages(*scripted).toStdString();
    // The tick goes through the view's own model, as a user's click would, and not through the
    // tab's list model.
    QAbstractItemModel* shown = form.Block(CatalogList::Extra)->View()->model();
    ASSERT_EQ(shown->rowCount(), 1);
    ASSERT_TRUE(shown->setData(shown->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(form.Selection().IsSelected(entry->ID)) << AllMessages(*scripted).toStdString();

    // "Create ISO".
    QDir(work.path()).mkpath("out");
    const QString out = work.path() + "/out/velko.iso";
    scripted->QueueFile(out);
    // Empty until jobEnded fires; it then holds the job's success flag.
    std::optional<bool> ended;
    QObject::connect(&form.Build(), &BuildController::jobEnded, &form, [&](bool ok) { ended = ok; });
    emit form.findChild<TImage*>("creaISO")->clicked();
    // The self-tests come first, then the job.
    ASSERT_TRUE(form.Build().Checking() || form.Build().Running()) << AllMessages(*scripted).toStdString();
    // Events keep running while the test waits up to 600000 ms for the job to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 600000)) << "the job did not end";
    ASSERT_TRUE(*ended) << form.ReportText().toStdString();
    ASSERT_TRUE(QFileInfo(out).isFile());

    // The build has already been checked by this point, so a machine without QEMU still tests
    // everything up to the boot.
    if (FindProgram("qemu-system-x86_64").isEmpty())
        GTEST_SKIP() << "qemu missing";
    boot::QemuOptions o;
    o.cdrom = out;
    boot::QemuRun q(o);
    ASSERT_TRUE(q.Start()) << q.LastError().toStdString();
    const QStringList args = q.Arguments();
    // If "-nic" is absent, indexOf gives -1 and value(0) yields the first argument, so the check
    // passes only when QEMU is started with networking set to "none".
    EXPECT_EQ(args.value(args.indexOf("-nic") + 1), "none") << args.join(' ').toStdString();
    QByteArray frame;
    ASSERT_TRUE(boot::WaitForMenu(*q.MonitorClient(), &frame)) << "no isolinux menu";
    ASSERT_TRUE(boot::OpenSubmenu(*q.MonitorClient(), "e", &frame)) << "Extra menu did not open";
    // "n" is the first letter of "Net boot", its hotkey in the Extra menu.
    ASSERT_TRUE(boot::ChooseMenuLine(*q.MonitorClient(), "n", &frame));
    const bool booted = q.WaitForScreenText(kIpxeBanner);
    // The screen is saved only when the banner never appeared.
    if (!booted)
        boot::SaveScreen(q, "window-iso-extra-memdisk");
    EXPECT_TRUE(booted) << q.ScreenText().join('\n').toStdString();
}
