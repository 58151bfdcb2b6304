// Start-up to the shown window, offscreen, on copies of the program folder:
// one with the catalogs the program ships, one with generated catalogs of
// 5,000 entries each, taking turns; prints the median and the spread of
// each with the load; asserts nothing.
// Run: build/bench/velko-window-bench [--screenshot file.png] [--countdown-screenshot file.png]
//                                     [--build-screenshot file.png]
// The window opens no larger than the screen: for the pictures, give the
// offscreen platform a desktop's screen, e.g.
// QT_QPA_PLATFORM=offscreen:configfile=tests/mainwindow/screen-1440x900.json.
#include "program_main.h"
#include "window_common.h"
#include "core/cipher.h"
#include "core/ini.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/xmlfile.h"
#include "bench_common.h"
#include "bench_stats.h"
#include "builder/bootable.h"
#include "core/listing.h"
#include "core/usb_detect.h"
#include "dialogs/formsd.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/report_page.h"
#include "mainwindow/pages/shape_image.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QThread>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
void WriteGeneratedCatalog(const QString& cfg, const QString& file, const char* top, const QString& key, int entries)
{
    QByteArray xml = XmlDeclaration + "\n<" + top + " data=\"2026-01-02-03:04\">\n";
    for (int i = 0; i < entries; ++i)
        xml += "<software ID=\"gen-" + QByteArray(top) + "-" + QByteArray::number(i) + "\" name=\"Generated entry " +
               QByteArray::number(i) + "\" supporto=\"l\" categoria=\"cat" + QByteArray::number(i % 20) +
               "\"><regole><regola name=\"Extract\">" + EncipherString("x|live|DirEstrazione", key).toUtf8() +
               "</regola></regole></software>\n";
    xml += "</" + QByteArray(top) + ">\n";
    SaveCipheredXml(cfg + file, xml, key);
}

// Powers nothing off: the countdown's picture only.
struct NoPowerOff : PowerOffSeam {
    void Request(std::function<void(const PowerOffResult&)>) override {}
};

void CountdownScreenshot(TFormMain& form, const QString& file)
{
    TFormSD dialog(form.Program(), std::make_shared<NoPowerOff>(), &form);
    dialog.show();
    dialog.Timer()->stop();
    for (int i = 0; i < 3; ++i)
        dialog.Timer1Timer();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    dialog.grab().save(file);
}

// The window during a USB build of Debian's memtest86+ and iPXE images,
// bound by dropping them and ticked on their rows: the job is held at the
// start of its second image, its first one written, so the report, the
// gauges and the caption's percentage are the job's own. The window frame
// is drawn above the picture with the caption, as a desktop shows it.
void BuildScreenshot(TFormMain& form, const QString& file)
{
    QTemporaryDir work;
    const QString drive = work.path() + "/drive";
    QDir().mkpath(drive);
    QStringList images;
    for (const char* iso : {"/usr/lib/memtest86+/memtest86+x64.iso", "/usr/lib/ipxe/ipxe.iso"}) {
        const QString copy = work.path() + "/" + QFileInfo(QString::fromLatin1(iso)).fileName();
        QFile::copy(QString::fromLatin1(iso), copy);
        images << copy;
    }
    form.Selection().FormDropFiles(images);
    for (const char* id : {"s-uti-memtest86plus-01", "s-uti-ipxe-01"})
        for (const SoftwarePtr& e : form.Catalogs().CatalogUTI)
            if (e->ID == QLatin1String(id))
                form.Selection().ItemChecked(e, true);

    const UsbInfoPtr record = ChooseStandInDrive(form, drive, QStringLiteral("/dev/sdb1"), QStringLiteral("6F2A-91C4"));
    record->Model = QStringLiteral("SanDisk Ultra Fit");
    record->TotalBytes = 15502147584;
    record->FreeBytes = 15402147584;
    form.Item("MenuUSBShutd")->setChecked(false);
    BuildController& ctl = form.Build();
    ctl.SelfTests().Checks.Syslinux = [](const SelfTestJob&, const selftests::SelfTestUi&) { return true; };
    // The job asks for the drive's refresh before each image: the second
    // time it waits here for the picture.
    std::atomic_int refreshes{0};
    std::atomic_bool held{false}, release{false};
    ctl.RefreshDrive = [&] {
        if (++refreshes == 2) {
            held = true;
            while (!release)
                QThread::msleep(5);
        }
    };
    bool ended = false;
    QObject::connect(&ctl, &BuildController::jobEnded, &form, [&ended] { ended = true; });
    emit form.findChild<TImage*>("creaUSB")->clicked();
    QElapsedTimer wait;
    wait.start();
    while (!ended && !(held && form.windowTitle().contains('%')) && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(300); // the last coalesced gauge values
    // The stand-in drive was not found by a search: its fields as a search shows them.
    form.ReportPage().ShowDrive(MakeUsbDisplay(*record));
    SettleEvents();

    const QPixmap window = form.grab();
    const int bar = 30;
    QPixmap framed(window.width(), window.height() + bar);
    framed.fill(QColor(0x2b, 0x2b, 0x2b));
    QPainter p(&framed);
    p.setPen(Qt::white);
    QFont font = form.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 0, framed.width(), bar), Qt::AlignCenter, form.windowTitle());
    p.drawPixmap(0, bar, window);
    p.end();
    framed.save(file);

    release = true;
    while (!ended && wait.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    DropStandInDrive(form);
}

double StartOnce(const QString& appDir, const QString& screenshot, const QString& countdown = {},
                 const QString& build = {})
{
    QElapsedTimer clock;
    double ms = -1;
    clock.start();
    RunProgram(appDir, [&](TFormMain& form) {
        ms = clock.nsecsElapsed() / 1e6;
        if (!screenshot.isEmpty()) {
            form.ImageAVClick();
            SettleEvents();
            form.grab().save(screenshot);
        }
        if (!countdown.isEmpty())
            CountdownScreenshot(form, countdown);
        if (!build.isEmpty())
            BuildScreenshot(form, build);
        form.close();
    });
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's connectivity check stays on this machine.
    qputenv("VELKO_PING_HOST", "127.0.0.1");
    QString screenshot, countdown, build;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        if (QByteArray(argv[i]) == "--countdown-screenshot")
            countdown = QString::fromLocal8Bit(argv[i + 1]);
        if (QByteArray(argv[i]) == "--build-screenshot")
            build = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir, big;
    PrepareProgramFolder(dir.path());
    PrepareProgramFolder(big.path());
    const QString cfg = big.path() + "/CFG/";
    const QString key = BuildDataKey(cfg + "keys.ini");
    WriteGeneratedCatalog(cfg, "QEB_AVR.xml", "antivirus", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_UTI.xml", "utility", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_LNX.xml", "linux", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_EXT.xml", "extra", key, 5000);

    // The pictures come from a start of their own, not counted.
    if (!screenshot.isEmpty() || !countdown.isEmpty() || !build.isEmpty())
        StartOnce(dir.path(), screenshot, countdown, build);
    const int turns = 5;
    QList<double> shipped, generated;
    for (int t = 0; t < turns; ++t) {
        if (t % 2) {
            generated << StartOnce(big.path(), {});
            shipped << StartOnce(dir.path(), {});
        } else {
            shipped << StartOnce(dir.path(), {});
            generated << StartOnce(big.path(), {});
        }
    }
    std::printf("start-up to shown window, %d turns, ms: median [min-max], load %s\n", turns,
                bench::LoadAverage().constData());
    std::printf("  shipped catalogs:            %s\n", bench::Show(shipped, 1).constData());
    std::printf("  4 x 5,000-entry catalogs:    %s\n", bench::Show(generated, 1).constData());
    return 0;
}
