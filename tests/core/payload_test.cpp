/*
 * Checks the assembled payload archive VELKO_1 through the bundled 7z. The archive has to hold
 * every member listed in scripts/payload-members.txt and no entry at a path that would shadow a
 * syslinux or isolinux menu file. The three syslinux pieces extracted from it have to name one and
 * the same version.
 */
#include "core/process.h"
#include "testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
QString Payload() { return AssembledProgramFolder() + "/VELKO_1"; }

// Skips blank lines and lines starting with '#' after trimming each line.
QStringList PromisedMembers()
{
    QStringList members;
    for (const QByteArray& line : ReadWholeFile(SourceDir() + "/scripts/payload-members.txt").split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (!l.isEmpty() && !l.startsWith('#'))
            members << l;
    }
    return members;
}

// Takes the first banner such as "ISOLINUX 6.04" and returns "6.04"; returns an empty string when
// there is no banner.
QString SyslinuxVersion(const QByteArray& data)
{
    static const QRegularExpression re(QStringLiteral("(?:SYSLINUX|ISOLINUX|MEMDISK) (\\d+\\.\\d+)"));
    const auto m = re.match(QString::fromLatin1(data));
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

TEST(Payload, ListsEveryPromisedMember)
{
    ASSERT_TRUE(QFileInfo::exists(Payload())) << "the build assembles " << Payload().toStdString();
    // "-slt" prints one "Path = " line per member; mid(7) drops that seven-character prefix.
    const ToolResult list = RunTool(AssembledProgramFolder() + "/7z", {"l", "-slt", Payload()});
    ASSERT_EQ(list.exitCode, 0) << list.output.constData();
    QSet<QString> listed;
    for (const QByteArray& line : list.output.split('\n'))
        if (line.startsWith("Path = "))
            listed.insert(QString::fromUtf8(line.mid(7)).trimmed());
    const QStringList members = PromisedMembers();
    // More than 20 guards against a list file that was read as empty, which would make the loop
    // below prove nothing.
    ASSERT_GT(members.size(), 20);
    for (const QString& m : members)
        EXPECT_TRUE(listed.contains(m)) << "missing member " << m.toStdString();
    // Nothing may shadow the drive's or the image's root menu file.
    for (const QString& p : listed) {
        // Compared in lower case, so a differently cased menu file is caught too; 3 names times 6
        // folders gives 18 forbidden paths.
        const QString lower = p.toLower();
        for (const char* shadow : {"syslinux.cfg", "extlinux.conf", "isolinux.cfg"})
            for (const char* dir : {"", "velko/", "boot/syslinux/", "syslinux/", "boot/isolinux/", "isolinux/"})
                EXPECT_NE(lower, QString::fromLatin1(dir) + shadow) << p.toStdString();
    }
}

TEST(Payload, SyslinuxPiecesShareOneVersion)
{
    QTemporaryDir out;
    const QStringList pieces = {"syslinux_linux", "ISO/isolinux/VELKO/isolinux.bin", "ISO/isolinux/memdisk"};
    // Extracts only the three named pieces into a temporary folder.
    const ToolResult x = RunTool(AssembledProgramFolder() + "/7z",
                                 QStringList{"x", "-y", "-o" + out.path(), Payload()} + pieces);
    ASSERT_EQ(x.exitCode, 0) << x.output.constData();
    QSet<QString> versions;
    for (const QString& p : pieces) {
        const QString v = SyslinuxVersion(ReadWholeFile(out.path() + "/" + p));
        EXPECT_FALSE(v.isEmpty()) << p.toStdString();
        versions.insert(v);
    }
    // A single distinct string across all three pieces; a piece with no banner adds the empty
    // string and makes the count two.
    EXPECT_EQ(versions.size(), 1);
}
