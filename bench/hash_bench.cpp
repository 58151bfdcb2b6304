// MD5 and SHA-1 of one file in the page cache through the digest job's reader
// (one read feeding both digests), against md5sum, sha1sum and both tools one
// after the other, taking turns; prints the median and the spread of each
// and of the ratio to md5sum alone, with the load; asserts nothing.
// Also makes the picture of the digest comparison (--screenshot file.png):
// the report tab with a two-file comparison and, over it, the comparison
// dialog with both digests pasted.
// Run: build/bench/velko-hash-bench [GiB] [--screenshot file.png]
#include "program_main.h"
#include "bench_stats.h"
#include "window_common.h"
#include "dialogs/formhash.h"
#include "mainwindow/controllers/hash_controller.h"
#include "mainwindow/formmain.h"
#include "mediatools/file_digests.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {
void RunTool(const QString& tool, const QString& file)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(tool, {file});
    p.waitForFinished(-1);
}

void Bench(double gib)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/big.img";
    {
        // Random-looking content, written once so the file is in the page cache.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return;
        QByteArray block(1 << 20, Qt::Uninitialized);
        quint64 x = 88172645463325252ull;
        for (qint64 i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        const qint64 blocks = qint64(gib * 1024);
        for (qint64 i = 0; i < blocks; ++i) {
            block[0] = char(i);
            f.write(block);
        }
    }
    RunTool("cat", file); // into the page cache
    const int turns = 5;
    const QList<QList<double>> ms = bench::TakeTurns(turns, {
                                                                [&] { DigestFile(file); },
                                                                [&] { RunTool("md5sum", file); },
                                                                [&] { RunTool("sha1sum", file); },
                                                                [&] {
                                                                    RunTool("md5sum", file);
                                                                    RunTool("sha1sum", file);
                                                                },
                                                            });
    std::printf("%.2f GiB in the page cache, %d turns, ms: median [min-max], load %s:\n", gib, turns,
                bench::LoadAverage().constData());
    std::printf("  THash reader (MD5+SHA-1, one read): %s\n", bench::Show(ms[0], 1).constData());
    std::printf("  md5sum:                             %s\n", bench::Show(ms[1], 1).constData());
    std::printf("  sha1sum:                            %s\n", bench::Show(ms[2], 1).constData());
    std::printf("  md5sum then sha1sum:                %s\n", bench::Show(ms[3], 1).constData());
    std::printf("  ratio THash reader / md5sum:        %s\n", bench::Show(bench::Ratios(ms[0], ms[1])).constData());
}

// The window with a two-file comparison on the report tab, and over it the
// comparison dialog of a text comparison with both digests pasted.
void Screenshot(const QString& appDir, const QString& file)
{
    // A short folder, so the picture shows whole paths.
    const QString isoDir = QDir::tempPath() + "/velko-shot-iso";
    QDir().mkpath(isoDir);
    const QString a = isoDir + "/debian-12.8.0-amd64-netinst.iso";
    const QString b = isoDir + "/debian-12.8.0-amd64-netinst-copy.iso";
    for (const QString& f : {a, b}) {
        QFile out(f);
        if (out.open(QIODevice::WriteOnly))
            out.write(QByteArray(3 * 1024 * 1024 + 17, 'V'));
    }
    RunProgram(appDir, [&](TFormMain& form) {
        form.resize(1100, 760);
        QEventLoop loop;
        QObject::connect(&form.Hashes(), &HashController::jobEnded, &loop, &QEventLoop::quit);
        form.Hashes().Start(HashJob{a, b, false});
        loop.exec();
        form.ImageREPClick();
        SettleEvents();
        const FileDigests d = DigestFile(a);
        TFormHash dialog(appDir, a, d.md5, d.sha1, form.Prompts(), &form);
        dialog.show();
        dialog.findChild<QLineEdit*>("Edit_MD5")->setText(d.md5.toUpper());
        dialog.findChild<QLineEdit*>("Edit_SHA1")->setText(d.sha1);
        SettleEvents();
        QPixmap shot = form.grab();
        const QPixmap over = dialog.grab();
        QPainter p(&shot);
        const QPoint at((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2 - 40);
        p.fillRect(QRect(at + QPoint(3, 3), over.size()), QColor(0, 0, 0, 90));
        p.drawPixmap(at, over);
        p.setPen(QColor(20, 30, 60));
        p.drawRect(QRect(at, over.size()).adjusted(0, 0, -1, -1));
        p.end();
        shot.save(file);
        dialog.close();
        form.close();
    });
    QDir(isoDir).removeRecursively();
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString screenshot;
    double gib = 1.0;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--screenshot" && i + 1 < argc)
            screenshot = QString::fromLocal8Bit(argv[++i]);
        else
            gib = QByteArray(argv[i]).toDouble();
    }
    if (!screenshot.isEmpty()) {
        QTemporaryDir dir;
        PrepareProgramFolder(dir.path());
        Screenshot(dir.path(), screenshot);
        std::printf("screenshot: %s\n", qPrintable(screenshot));
        return 0;
    }
    if (gib > 0)
        Bench(gib);
    return 0;
}
