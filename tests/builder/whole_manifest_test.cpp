// The trees the build roads lay down, held against manifests kept in
// tests/builder/manifests: every path, size and SHA-256, with what changes
// from run to run (dates, UUIDs, temporary folders) masked. A change to the
// build road that alters a drive or an image by accident shows up here as
// a named line; a change made on purpose regenerates the manifest
// (VELKO_WRITE_MANIFESTS=1) in its own commit.
#include "core/ini.h"
#include "menu_paths.h"
#include "whole_driver.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Every selection binds all three host images; a missing one is a failure, because the kept
// manifests name its files.
const char* kMemtestIso = "/usr/lib/memtest86+/memtest86+x64.iso";
const char* kIpxeIso = "/usr/lib/ipxe/ipxe.iso";
const char* kGrubRescueIso = "/usr/lib/grub-rescue/grub-rescue-cdrom.iso";

// Text files get their per-run parts masked; binary files are taken as they are.
QByteArray Masked(QByteArray data, const QStringList& runFolders)
{
    // A NUL byte in the first 8192 bytes marks the file as binary, and it is then hashed exactly
    // as read.
    if (data.left(8192).contains('\0'))
        return data;
    QString t = QString::fromUtf8(data);
    // Temporary folder paths become <RUN> before the patterns run; an empty path is skipped.
    for (const QString& f : runFolders)
        if (!f.isEmpty())
            t.replace(f, "<RUN>");
    // The patterns cover UUIDs, year-first dates with an optional time, slash dates with an
    // optional time, and bare times. A date with its time is matched before the bare-time pattern
    // runs, so the whole stamp becomes a single <MASKED>.
    static const QList<QRegularExpression> masks{
        QRegularExpression("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"),
        QRegularExpression("\\b\\d{4}-\\d{2}-\\d{2}([ T]\\d{2}:\\d{2}(:\\d{2})?)?"),
        QRegularExpression("\\b\\d{1,2}/\\d{1,2}/\\d{4}( \\d{1,2}:\\d{2}(:\\d{2})?)?"),
        QRegularExpression("\\b\\d{1,2}:\\d{2}:\\d{2}\\b"),
    };
    for (const QRegularExpression& m : masks)
        t.replace(m, "<MASKED>");
    // The masked text is what gets sized and hashed, so a manifest line records the size after
    // masking.
    return t.toUtf8();
}

// Gives one line per entry: links with their target, folders with a trailing slash, and files with
// their masked size and SHA-256. The lines are sorted, so the order in which entries are walked
// does not matter.
QStringList Manifest(const QString& root, const QStringList& runFolders)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        const QString rel = QDir(root).relativeFilePath(fi.filePath());
        // Links are tested first, so a link to a folder is listed as a link and is not treated as
        // a folder.
        if (fi.isSymLink())
            out << rel + " -> " + fi.symLinkTarget();
        else if (fi.isDir())
            out << rel + "/";
        else {
            const QByteArray data = Masked(ReadWholeFile(fi.filePath()), runFolders);
            out << rel + " " + QString::number(data.size()) + " " +
                       QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
        }
    }
    out.sort();
    return out;
}

QString ManifestFile(const QString& name) { return SourceDir() + "/tests/builder/manifests/" + name + ".txt"; }

// Compares with the kept manifest, or writes it when asked to.
void ExpectManifest(const QString& name, const QStringList& now)
{
    const QString file = ManifestFile(name);
    // With VELKO_WRITE_MANIFESTS set, the current tree overwrites the kept manifest and nothing is
    // compared, so the test passes.
    if (qEnvironmentVariableIsSet("VELKO_WRITE_MANIFESTS")) {
        WriteWholeFile(file, (now.join('\n') + '\n').toUtf8());
        return;
    }
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    // SkipEmptyParts drops the empty piece left by the trailing newline that the write adds.
    const QStringList kept = QString::fromUtf8(ReadWholeFile(file)).split('\n', Qt::SkipEmptyParts);
    QStringList missing, extra;
    // Lines are matched by membership only, so order and repeats make no difference; each
    // differing line is named on its own.
    for (const QString& l : kept)
        if (!now.contains(l))
            missing << l;
    for (const QString& l : now)
        if (!kept.contains(l))
            extra << l;
    EXPECT_TRUE(missing.isEmpty() && extra.isEmpty())
        << name.toStdString() << "\nkept, not built now:\n  " << missing.join("\n  ").toStdString()
        << "\nbuilt now, not kept:\n  " << extra.join("\n  ").toStdString();
}

// A small image in the Debian live layout with fixed contents.
QString MakeLiveIso(const QString& folder)
{
    // Fixed file contents keep the sizes and hashes of the files taken from this image the same
    // from run to run.
    const QString tree = folder + "/tree";
    WriteWholeFile(tree + "/live/vmlinuz", QByteArray(300000, 'k'));
    WriteWholeFile(tree + "/live/initrd.img", QByteArray(200000, 'i'));
    WriteWholeFile(tree + "/live/filesystem.squashfs", QByteArray(100000, 's'));
    WriteWholeFile(tree + "/.disk/info", "Debian live");
    const QString iso = folder + "/debian-live.iso";
    const ToolResult r = RunTool("genisoimage", {"-quiet", "-r", "-J", "-o", iso, tree});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    return iso;
}

// The name prefixes the manifest files, the kind chooses the road, efi is passed as the job's efi
// argument, and live adds the live entry.
struct Road {
    const char* name;
    enum Kind { Direct, Staging, Iso } kind;
    bool efi;
    bool live;
};

class ManifestTest : public ::testing::TestWithParam<Road> {
protected:
    JobProgramFolder app;
    QTemporaryDir isos;
    CatalogLists cat;
    void SetUp() override
    {
        if (!app.HasPayload() || !QFileInfo::exists(kMemtestIso))
            GTEST_SKIP() << "payload or memtest86+ image missing";
        cat = LoadShippedCatalogs(app.Context());
        ASSERT_FALSE(cat.CatalogDER.isEmpty());
        IniFile ini(app.path() + "/CFG/VELKO.ini");
        // UEFI is set to GRUB2 for every road; only the roads with efi true pass it to the job.
        ini.WriteString("Settings", "UEFI", "GRUB2");
    }
    SoftwareList Selection(bool live)
    {
        SoftwareList l{BoundClone(cat, "s-uti-memtest86plus-01", kMemtestIso)};
        for (const char* iso : {kIpxeIso, kGrubRescueIso})
            if (!QFileInfo::exists(iso))
                ADD_FAILURE() << iso << " missing: the manifests name it";
        // Bound even when the image is missing; the failure has already been recorded above.
        l << BoundClone(cat, "s-uti-ipxe-01", kIpxeIso);
        l << BoundClone(cat, "s-uti-grub-rescue-01", kGrubRescueIso);
        if (live)
            l << BoundClone(cat, "s-lnx-debian-live-01", MakeLiveIso(isos.path()));
        for (const SoftwarePtr& e : l)
            EXPECT_TRUE(e) << "entry missing from the shipped catalogs";
        return l;
    }
};

} // namespace

TEST_P(ManifestTest, TreeMatchesTheKeptManifest)
{
    const Road road = GetParam();
    const SoftwareList sel = Selection(road.live);
    if (road.kind == Road::Iso) {
        QTemporaryDir out;
        const QString iso = out.path() + "/velko.iso";
        const JobOutcome r = RunJob(NewIsoJob(app.Context(), iso, sel, cat, road.efi));
        ASSERT_TRUE(r.isoDone && r.stopSuccess) << r.Report().toStdString();
        const QString tree = out.path() + "/tree";
        // Any non-empty return ends the test, since there is no tree to compare.
        ASSERT_EQ(UnpackIsoTree(iso, tree), "");
        const MenuPathReport menus = CheckMenuPaths(tree);
        EXPECT_TRUE(menus.missing.isEmpty())
            << "menus name paths the image lacks:\n  " << menus.missing.join("\n  ").toStdString();
        // The job's program folder, the live image folder and the output folder are all masked in
        // file contents.
        const QStringList run{app.path(), isos.path(), out.path()};
        ExpectManifest(QString(road.name) + "-image", Manifest(tree, run));
        // The ISO road is checked twice: once in the unpacked image and once in the staging tree
        // it was made from.
        ExpectManifest(QString(road.name) + "-staging", Manifest(app.path() + "/Temp", run));
        return;
    }
    SeamDrive drive;
    const JobOutcome r = RunJob(
        NewUsbJob(app.Context(), drive, "VELKO", sel, cat, road.kind == Road::Direct, road.efi));
    ASSERT_TRUE(r.usbDone && r.stopSuccess) << r.Report().toStdString();
    const MenuPathReport menus = CheckMenuPaths(drive.MountDir());
    EXPECT_TRUE(menus.missing.isEmpty()) << "menus name paths the drive lacks:\n  "
                                         << menus.missing.join("\n  ").toStdString();
    // The drive's own temporary folder is masked, not just its mount folder.
    const QStringList run{app.path(), isos.path(), drive.dir.path()};
    ExpectManifest(QString(road.name) + "-drive", Manifest(drive.MountDir(), run));
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ManifestTest,
    ::testing::Values(Road{"direct", Road::Direct, false, false}, Road{"direct-efi-live", Road::Direct, true, true},
                      Road{"staging", Road::Staging, false, false}, Road{"staging-efi-live", Road::Staging, true, true},
                      Road{"iso-efi-live", Road::Iso, true, true}),
    [](const ::testing::TestParamInfo<Road>& i) { return QString(i.param.name).replace('-', '_').toStdString(); });
