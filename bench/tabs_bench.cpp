// The catalog tabs with generated catalogs of 5,000 entries each: time of
// the tab loaders and of one keystroke in a search box and in a category box
// to the filtered rows. Prints the median and the spread of each with the
// load; asserts nothing.
// Also makes the screenshot of the catalog tabs on the shipped catalogs.
// Run: build/bench/velko-tabs-bench [--screenshot file.png [--screenshot-extra file.png]]
#include "program_main.h"
#include "bench_stats.h"
#include "window_common.h"
#include "core/cipher.h"
#include "core/ini.h"
#include "core/keys.h"
#include "core/xmlfile.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/startup.h"
#include "mainwindow/formmain.h"
#include "mainwindow/pages/catalog_block.h"
#include "mainwindow/pages/shape_image.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>

namespace {
const char* kWords[] = {"Rescue", "Live",  "Backup",  "Antivirus", "Partition",
                        "Linux",  "Tools", "Windows", "Recovery",  "Disk"};

void WriteGeneratedCatalog(const QString& cfg, const QString& file, const char* top, const QString& key, int entries,
                           bool useful)
{
    QByteArray xml = XmlDeclaration + "\n<" + top + " data=\"2026-01-02-03:04\">\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<software ID=\"gen-" + QByteArray(top) + "-" + n + "\" name=\"" + kWords[i % 10] + " " +
               kWords[(i / 10) % 10] + " " + n + "\" " + (useful ? "nameFile" : "nameISO") + "=\"gen" + n +
               "*.iso\" version=\"1." + QByteArray::number(i % 7) + "\" supporto=\"l\"><infos>" +
               "<info name=\"LinkDownload\">https://example.invalid/" + n + ".iso</info>" +
               "<info name=\"Categoria\">Category " + QByteArray::number(i % 40) + "</info>" +
               "<info name=\"Categoria\">" + kWords[i % 10] + "</info></infos>";
        if (!useful)
            xml += "<regole><regola name=\"Extract\">" + EncipherString("x|live|DirEstrazione", key).toUtf8() +
                   "</regola></regole>";
        xml += "</software>\n";
    }
    xml += "</" + QByteArray(top) + ">\n";
    SaveCipheredXml(cfg + file, xml, key);
}

// Each run of fn, in milliseconds.
template <class F>
QList<double> Runs(int runs, F fn)
{
    QList<double> ms;
    for (int i = 0; i < runs; ++i)
        ms << bench::TimeMs([&] { fn(i); });
    return ms;
}

// The shipped catalogs with two files bound, one entry ticked and one on the
// drive, on the Linux tab.
void Screenshot(const QString& appDir, const QString& file, const QString& extraFile)
{
    const QString cfg = appDir + "/CFG/";
    const QString key = BuildDataKey(cfg + "keys.ini");
    QDir(appDir).mkpath("ISO");
    RunProgram(appDir, [&](TFormMain& form) {
        CatalogTabs& tabs = form.Tabs();
        // Bind the first two Linux entries to files of the ISO folder, as a drop would.
        QByteArray list = XmlDeclaration + "\n<ISOs>\n";
        const SoftwareList& lnx = form.Catalogs().CatalogLNX;
        for (int i = 0; i < std::min<qsizetype>(2, lnx.size()); ++i) {
            const QString name = "bound-" + QString::number(i) + ".iso";
            QFile f(appDir + "/ISO/" + name);
            if (f.open(QIODevice::WriteOnly))
                f.resize(qint64(700 + 900 * i) * 1024 * 1024);
            f.close();
            list += "<software ID=\"" + lnx[i]->ID.toUtf8() + "\">\n<nameIso>" + name.toUtf8() +
                    "</nameIso>\n<pathIso>" + (appDir + "/ISO/").toUtf8() + "</pathIso>\n<version>" +
                    lnx[i]->Version.toUtf8() + "</version>\n</software>\n";
        }
        SaveCipheredXml(cfg + "iso_loaded.xml", list + "</ISOs>\n", key);
        tabs.LoadLinuxTab();
        if (lnx.size() > 2) {
            // The ticked row as the selection shows it: its clone, the count and the badge.
            const CatalogRow ticked = tabs.FindListItem(2, *lnx[0]);
            ticked.setChecked(true);
            form.Selection().ItemChecked(lnx[0], true);
            form.ChangeNSelect(form.findChild<QLabel*>("LNXSelect"), form.findChild<TShape*>("ShapeNLNX"),
                               form.findChild<QLabel*>("LabelNLNX"), 1);
            form.Catalogs().CatalogLNX[1]->Installed = true;
            tabs.InstalledChanged();
            form.AddInstalledStatus(2);
        }
        form.ImageClick(2);
        form.resize(1100, 760);
        SettleEvents();
        form.grab().save(file);
        if (!extraFile.isEmpty()) {
            form.ImageClick(4);
            SettleEvents();
            form.grab().save(extraFile);
        }
        form.close();
    });
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window's connectivity check stays on this machine.
    qputenv("VELKO_PING_HOST", "127.0.0.1");
    QString screenshot, extraShot;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot")
            screenshot = QString::fromLocal8Bit(argv[i + 1]);
        if (QByteArray(argv[i]) == "--screenshot-extra")
            extraShot = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir;
    PrepareProgramFolder(dir.path());
    const QString cfg = dir.path() + "/CFG/";
    if (!screenshot.isEmpty()) {
        Screenshot(dir.path(), screenshot, extraShot);
        std::printf("screenshot: %s\n", qPrintable(screenshot));
        QFile::remove(cfg + "iso_loaded.xml");
    }

    const QString key = BuildDataKey(cfg + "keys.ini");
    const int n = 5000;
    WriteGeneratedCatalog(cfg, "QEB_AVR.xml", "antivirus", key, n, false);
    WriteGeneratedCatalog(cfg, "QEB_UTI.xml", "utility", key, n, false);
    WriteGeneratedCatalog(cfg, "QEB_LNX.xml", "linux", key, n, false);
    WriteGeneratedCatalog(cfg, "QEB_EXT.xml", "extra", key, n, false);
    WriteGeneratedCatalog(cfg, "QEB_SOF.xml", "softeng", key, n, true);

    int qargc = 1;
    QApplication app(qargc, argv);
    auto prompts = std::make_shared<QuietPrompts>();
    TFormMain form(MakeProgramContext(dir.path(), prompts));
    form.resize(1100, 760);
    form.show();
    CatalogLists withoutBase = form.Catalogs();
    withoutBase.CatalogDER.clear();
    form.SetCatalogs(withoutBase);
    CatalogTabs& tabs = form.Tabs();
    SettleEvents();

    const QList<double> one = Runs(5, [&](int) {
        tabs.LoadAntivirusTab();
        SettleEvents();
    });
    const QList<double> all = Runs(5, [&](int) {
        tabs.LoadAllTabs();
        SettleEvents();
    });
    std::printf("ms: median [min-max], load %s\n", bench::LoadAverage().constData());
    std::printf("load one tab, %d entries (shown): %s\n", n, bench::Show(one, 1).constData());
    std::printf("load all six tabs, 5 x %d entries: %s\n", n, bench::Show(all, 1).constData());

    // One keystroke in a search box: the list is refilled and painted.
    form.ImageClick(1);
    SettleEvents();
    QLineEdit* search = form.findChild<QLineEdit*>("UTSearch");
    QTreeView* utility = form.findChild<QTreeView*>("ListUtility");
    const char* keys = "res";
    int shown = 0;
    const QList<double> keystroke = Runs(9, [&](int i) {
        search->setText(QString::fromLatin1(keys, i % 3 + 1));
        shown = utility->model()->rowCount();
        utility->viewport()->repaint();
    });
    std::printf("one keystroke in UTSearch to the filtered rows (%d shown): %s\n", shown,
                bench::Show(keystroke).constData());
    search->clear();

    // One keystroke in a category box: type-ahead, then the filter.
    QComboBox* category = form.findChild<QComboBox*>("UTComboCat");
    const QList<double> catKey = Runs(9, [&](int i) {
        // Each text is a category of its own, so every keystroke filters.
        category->lineEdit()->setText(i % 2 ? QStringLiteral("Category 12") : QStringLiteral("Category 13"));
        shown = utility->model()->rowCount();
        utility->viewport()->repaint();
    });
    std::printf("one keystroke in UTComboCat to the filtered rows (%d shown): %s\n", shown,
                bench::Show(catKey).constData());

    // The search over five tabs.
    QLineEdit* all5 = form.findChild<QLineEdit*>("searchAll");
    const QList<double> searchAll = Runs(9, [&](int i) {
        all5->setText(QString::fromLatin1("live", i % 4 + 1));
        utility->viewport()->repaint();
    });
    std::printf("one keystroke in searchAll over five tabs: %s\n", bench::Show(searchAll).constData());
    return 0;
}
