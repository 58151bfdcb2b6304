// Start-up to the shown window, offscreen, on a copy of the program folder:
// once with the catalogs the program ships, once with generated catalogs of
// 5,000 entries each. Prints the times; asserts nothing.
// Run: build/bench/velko-window-bench [--screenshot file.png] [--countdown-screenshot file.png]
#include "program_main.h"
#include "window_common.h"
#include "core/cipher.h"
#include "core/ini.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/xmlfile.h"
#include "dialogs/formsd.h"
#include "mainwindow/formmain.h"

#include <QCoreApplication>
#include <QDir>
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

void CountdownScreenshot(const QString& file)
{
    TFormSD dialog(FormMain->Program(), std::make_shared<NoPowerOff>(), FormMain);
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

double StartOnce(const QString& appDir, const QString& screenshot, const QString& countdown = {})
{
    QElapsedTimer clock;
    double ms = -1;
    clock.start();
    RunProgram(appDir, [&] {
        ms = clock.nsecsElapsed() / 1e6;
        if (!screenshot.isEmpty()) {
            FormMain->ImageAVClick();
            SettleEvents();
            FormMain->grab().save(screenshot);
        }
        if (!countdown.isEmpty())
            CountdownScreenshot(countdown);
        FormMain->close();
    });
    return ms;
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's connectivity check stays on this machine.
    qputenv("VELKO_PING_HOST", "127.0.0.1");
    QString screenshot, countdown;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        if (QByteArray(argv[i]) == "--countdown-screenshot")
            countdown = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    PrepareProgramFolder(dir.path());
    const QString cfg = dir.path() + "/CFG/";

    const double shipped = StartOnce(dir.path(), screenshot, countdown);
    std::printf("start-up to shown window, shipped catalogs: %.1f ms\n", shipped);

    const QString key = BuildDataKey(cfg + "keys.ini");
    WriteGeneratedCatalog(cfg, "QEB_AVR.xml", "antivirus", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_UTI.xml", "utility", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_LNX.xml", "linux", key, 5000);
    WriteGeneratedCatalog(cfg, "QEB_EXT.xml", "extra", key, 5000);
    const double generated = StartOnce(dir.path(), {});
    std::printf("start-up to shown window, 4 x 5,000-entry catalogs: %.1f ms\n", generated);
    return 0;
}
