// Update packages as the import meets them: signatures made here with a
// fresh Ed25519 key, zips with hostile members, the allow-list of what a
// package may replace, the payload rebuild, the service's text replies.
#include "core/cipher.h"
#include "downloads/update_exchange.h"
#include "downloads/update_package.h"
#include "testutil.h"
#include "update_signing.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class UpdatePackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(key.ok());
        app = tmp.path() + "/app";
        QDir().mkpath(app + "/CFG");
        QDir().mkpath(app + "/languages");
        WriteWholeFile(app + "/CFG/keys.ini",
                       "[Keys]\nNamesKey=Tallimor\nUpdatePublicKey=" + key.PublicKeyHex().toLatin1() + "\n");
        WriteWholeFile(app + "/CFG/VELKO.ini", "[Settings]\nlanguage=en\n");
        WriteWholeFile(app + "/CFG/QEB_AVR.xml", "old antivirus catalog");
        // The payload: a 7z archive holding one menu file.
        QDir().mkpath(tmp.path() + "/payload/boot");
        WriteWholeFile(tmp.path() + "/payload/boot/menu.lst", "old menu");
        ASSERT_EQ(QProcess::execute("7z", {"a", "-t7z", "-bd", app + "/VELKO_1.7z", tmp.path() + "/payload/boot"}), 0);
        ASSERT_TRUE(QFile::rename(app + "/VELKO_1.7z", app + "/VELKO_1"));
        ctx.appDir = app;
        ctx.sevenZip = QStandardPaths::findExecutable("7z");
    }
    // A signed package of those members in the temp folder.
    QString Package(const QList<ZipMember>& members, const QString& name = "regole_test.zip")
    {
        const QString path = tmp.path() + "/" + name;
        EXPECT_TRUE(MakeZip(path, members));
        EXPECT_TRUE(key.SignFile(path));
        return path;
    }
    UpdatePlan Prepare(const QString& package) { return PrepareUpdate(ctx, package, package + ".sig"); }
    // The members of the payload archive, as 7z lists them.
    [[nodiscard]] testing::AssertionResult PayloadListing(QStringList* paths) const
    {
        QProcess p;
        p.start("7z", {"l", "-slt", app + "/VELKO_1"});
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return testing::AssertionFailure() << "7z could not list the payload: " << p.errorString().toStdString();
        paths->clear();
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
            if (line.startsWith("Path = ") && !line.contains(app))
                *paths << line.mid(7).trimmed();
        paths->sort();
        return testing::AssertionSuccess();
    }

    TestSigningKey key;
    QTemporaryDir tmp;
    QString app;
    ProgramContext ctx;
};

QByteArray Elf()
{
    return QByteArray("\x7f"
                      "ELF\x02\x01\x01",
                      7) +
           QByteArray(64, '\0');
}

} // namespace

TEST(UpdateSignature, OnlyTheMakersKeyOverTheExactBytes)
{
    TestSigningKey maker, other;
    const QByteArray data = "PK package bytes";
    const QByteArray sig = maker.Sign(data);
    ASSERT_EQ(sig.size(), 64);
    struct Case {
        const char* what;
        QByteArray data, sig, key;
        bool ok;
    } cases[] = {
        {"good", data, sig, maker.PublicKey(), true},
        {"good, base64 text", data, sig.toBase64() + "\n", maker.PublicKey(), true},
        {"one byte changed", "PK package bytez", sig, maker.PublicKey(), false},
        {"another key", data, sig, other.PublicKey(), false},
        {"signed by another", data, other.Sign(data), maker.PublicKey(), false},
        {"cut signature", data, sig.left(63), maker.PublicKey(), false},
        {"no signature", data, QByteArray(), maker.PublicKey(), false},
        {"no key", data, sig, QByteArray(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyEd25519(c.data, c.sig, c.key), c.ok) << c.what;
}

TEST_F(UpdatePackageTest, ThePublicKeyComesFromKeysIni)
{
    EXPECT_EQ(UpdatePublicKey(app), key.PublicKey());
    for (const QByteArray& value : {QByteArray(""), QByteArray("abc"), QByteArray(63, 'a'), QByteArray(64, 'g')}) {
        WriteWholeFile(app + "/CFG/keys.ini", "[Keys]\nUpdatePublicKey=" + value + "\n");
        EXPECT_TRUE(UpdatePublicKey(app).isEmpty()) << value.constData();
    }
}

TEST_F(UpdatePackageTest, NothingIsUnpackedWithoutAGoodSignatureOrWithAHostileMember)
{
    const QByteArray avr = ReadWholeFile(app + "/CFG/QEB_AVR.xml");
    const QString good = Package({{"QEB_AVR.xml", "new"}});
    // Tampered: the bytes change after signing.
    const QString tampered = Package({{"QEB_AVR.xml", "new"}}, "regole_t.zip");
    QFile t(tampered);
    ASSERT_TRUE(t.open(QIODevice::Append));
    t.write("x");
    t.close();
    const QString unsigned_ = tmp.path() + "/regole_u.zip";
    ASSERT_TRUE(MakeZip(unsigned_, {{"QEB_AVR.xml", "new"}}));
    const QString text = tmp.path() + "/regole_text.zip";
    WriteWholeFile(text, "not an archive");
    ASSERT_TRUE(key.SignFile(text));
    struct Case {
        const char* what;
        QString package;
        UpdateVerdict verdict;
        QString detail;
    } cases[] = {
        {"tampered", tampered, UpdateVerdict::BadSignature, ""},
        {"unsigned", unsigned_, UpdateVerdict::NoSignature, ""},
        {"not an archive", text, UpdateVerdict::NotAnArchive, ""},
        {"parent folder", Package({{"../evil.txt", "x"}}, "regole_1.zip"), UpdateVerdict::UnsafeMember, "../evil.txt"},
        {"deeper parent", Package({{"regole_a/../../evil.txt", "x"}}, "regole_2.zip"), UpdateVerdict::UnsafeMember,
         "regole_a/../../evil.txt"},
        {"absolute", Package({{"/tmp/evil.txt", "x"}}, "regole_3.zip"), UpdateVerdict::UnsafeMember, "/tmp/evil.txt"},
        {"link", Package({{"regole_a/", ""}, {"regole_a/passwd", "", "/etc/passwd"}}, "regole_4.zip"),
         UpdateVerdict::UnsafeMember, "regole_a/passwd"},
    };
    for (const Case& c : cases) {
        const UpdatePlan plan = Prepare(c.package);
        EXPECT_EQ(int(plan.verdict), int(c.verdict)) << c.what;
        if (!c.detail.isEmpty()) {
            EXPECT_EQ(plan.detail, c.detail) << c.what;
        }
        EXPECT_TRUE(plan.steps.isEmpty()) << c.what;
    }
    EXPECT_EQ(ReadWholeFile(app + "/CFG/QEB_AVR.xml"), avr);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/evil.txt"));
    EXPECT_FALSE(QFileInfo::exists("/tmp/evil.txt"));
    EXPECT_EQ(int(Prepare(good).verdict), int(UpdateVerdict::Ready));
    // Without a key configured nothing applies, however well signed.
    WriteWholeFile(app + "/CFG/keys.ini", "[Keys]\nNamesKey=Tallimor\n");
    EXPECT_EQ(int(Prepare(good).verdict), int(UpdateVerdict::NoKey));
}

TEST_F(UpdatePackageTest, ThePlanFollowsThePackageAndRefusesWhatMayNotBeReplaced)
{
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"keys.ini", "[Keys]\nUpdatePublicKey=00\n"},
        {"VELKO.ini", "[Settings]\n"},
        {"d_list.xml", "<list/>"},
        {"Credits/credits.txt", "Ann\nBob\nCid\n"},
        {"note.inc", "log only"},
        {"reload.marker", ""},
        {"regole/QEB_LNX.xml", "dropped unread"},
        {"regole_2026/a_notice.ini", "[MessageDlg]\nInfo=First@CRLFsecond\n[ReportEdit]\nReportEdit=from the notice\n"},
        {"regole_2026/b_report.inc", "line one\nline two\n"},
        {"regole_2026/c.xml", "dropped"},
        {"regole_2026/license.txt", "new licence"},
        {"regole_2026/velko", Elf()},
        {"regole_2026/CFG/QEB_UTI.xml", "new utility"},
        {"regole_2026/CFG/VELKO.ini", "[x]"},
        {"regole_2026/languages/velko.de.po", "msgid \"\"\nmsgstr \"\"\n"},
        {"regole_2026/languages/run.sh", "#!/bin/sh\n"},
        {"regole_2026/VELKO_1/boot/menu.lst", "new menu"},
        {"regole_2026/VELKO_1/boot/grub/unicode.pf2", "font"},
        {"regole_2026/VELKO_1/boot/ldlinux.c32", "module"},
        {"regole_2026/VELKO_1/tool.ex3", "MZ program"},
        {"regole_2026/VELKO_1/help.txt", Elf()},
        {"regole_2026/VELKO_1/languages/x.po", "skipped"},
        {"other/thing.txt", "x"},
    });
    const UpdatePlan plan = Prepare(package);
    ASSERT_EQ(int(plan.verdict), int(UpdateVerdict::Ready)) << plan.detail.toStdString();
    EXPECT_TRUE(plan.reloadCatalogs);
    QStringList seen;
    for (const UpdateStep& s : plan.steps) {
        switch (s.kind) {
        case UpdateStep::Kind::Install:
            seen << (s.payload ? "payload " : "install ") + s.target;
            break;
        case UpdateStep::Kind::Refused:
            seen << "refused " + s.what.english.section(':', 0, 0);
            break;
        case UpdateStep::Kind::Notice:
            seen << "notice " + s.notice.info;
            EXPECT_EQ(s.notice.reportLine, "from the notice");
            break;
        case UpdateStep::Kind::ReportText:
            seen << "report " + s.lines.join('|');
            break;
        }
    }
    EXPECT_EQ(seen, QStringList({
                        "install CFG/QEB_AVR.xml",
                        "refused VELKO.ini",
                        "refused d_list.xml",
                        "refused keys.ini",
                        "install CFG/Credits/credits.txt",
                        "refused other/",
                        "notice First\nsecond",
                        "report line one|line two",
                        "install CFG/license.txt",
                        "refused regole_2026/velko",
                        "install CFG/QEB_UTI.xml",
                        "refused regole_2026/CFG/VELKO.ini",
                        "refused regole_2026/languages/run.sh",
                        "install languages/velko.de.po",
                        "payload boot/grub/unicode.pf2",
                        "refused regole_2026/VELKO_1/boot/ldlinux.c32",
                        "payload boot/menu.lst",
                        "refused regole_2026/VELKO_1/help.txt",
                        "refused regole_2026/VELKO_1/tool.ex3",
                    }))
        << seen.join("\n").toStdString();
}

TEST_F(UpdatePackageTest, ApplyWritesTheAllowedFilesAndRebuildsThePayloadWithRelativeNames)
{
    const QByteArray keys = ReadWholeFile(app + "/CFG/keys.ini");
    const QString package = Package({
        {"QEB_AVR.xml", "new antivirus"},
        {"keys.ini", "[Keys]\n"},
        {"regole_1/languages/velko.de.po", "de"},
        {"regole_1/VELKO_1/boot/menu.lst", "new menu"},
        {"regole_1/VELKO_1/boot/help.msg", "help"},
    });
    const UpdatePlan plan = Prepare(package);
    ASSERT_EQ(int(plan.verdict), int(UpdateVerdict::Ready));
    const UpdateOutcome out = ApplyUpdate(ctx, plan.steps);
    EXPECT_TRUE(out.failed.isEmpty()) << out.failed.join(",").toStdString();
    EXPECT_TRUE(out.payloadRebuilt) << out.payloadError.english.toStdString();
    EXPECT_FALSE(out.catalogFailed);
    EXPECT_EQ(ReadWholeFile(app + "/CFG/QEB_AVR.xml"), "new antivirus");
    EXPECT_EQ(ReadWholeFile(app + "/languages/velko.de.po"), "de");
    EXPECT_EQ(ReadWholeFile(app + "/CFG/keys.ini"), keys);
    QStringList members;
    ASSERT_TRUE(PayloadListing(&members));
    EXPECT_EQ(members, QStringList({"boot", "boot/help.msg", "boot/menu.lst"}));
    QTemporaryDir out7z;
    ASSERT_EQ(QProcess::execute("7z", {"x", "-y", "-bd", "-o" + out7z.path(), app + "/VELKO_1"}), 0);
    EXPECT_EQ(ReadWholeFile(out7z.path() + "/boot/menu.lst"), "new menu");
    // Neither the copy being rebuilt nor the run's record stays.
    EXPECT_EQ(QDir(app).entryList({"VELKO_1.rebuild*", ".velko-run-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    // The package file itself is only read.
    EXPECT_TRUE(QFileInfo::exists(package));
}

TEST_F(UpdatePackageTest, AFailedPayloadRebuildKeepsTheOldPayload)
{
    const QByteArray before = ReadWholeFile(app + "/VELKO_1");
    QDir().mkpath(tmp.path() + "/staged/boot");
    WriteWholeFile(tmp.path() + "/staged/boot/menu.lst", "new menu");
    ProgramContext broken = ctx;
    broken.sevenZip = "/bin/false"; // 7z that fails halfway
    Said why;
    EXPECT_FALSE(RebuildPayload(broken, tmp.path() + "/staged", {"boot/menu.lst"}, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(ReadWholeFile(app + "/VELKO_1"), before);
    EXPECT_EQ(QDir(app).entryList({"VELKO_1.rebuild*", ".velko-run-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    EXPECT_TRUE(RebuildPayload(ctx, tmp.path() + "/staged", {"boot/menu.lst"}, &why)) << why.english.toStdString();
    EXPECT_NE(ReadWholeFile(app + "/VELKO_1"), before);
}

TEST(UpdateTextReply, MarkersInTheirOrder)
{
    using K = ServerReplyAction::Kind;
    struct Case {
        QString line;
        QList<QPair<K, QString>> actions;
    } cases[] = {
        {"velkoshowmessage Hello@CRLFworld", {{K::Message, " Hello\nworld"}}},
        {"VELKOERRORE broken velkoerrore", {{K::Message, "VELKOERRORE broken "}}},
        {"velkoReportEdit a@crlfb", {{K::Report, " a\nb"}}},
        {"velkostatusbar working", {{K::StatusBar, " working"}}},
        {"Nessun aggiornamento disponibile", {{K::NoUpdate, ""}}},
        {"nessun software VELKO_1 da aggiornare", {{K::NoUpdate, ""}}},
        {"velkoreportedit velkostatusbar x", {{K::Report, " velkostatusbar x"}, {K::StatusBar, "  x"}}},
        {"plain line", {}},
    };
    for (const Case& c : cases) {
        QList<QPair<K, QString>> got;
        for (const ServerReplyAction& a : ReadServerTextReply({c.line}))
            got << qMakePair(a.kind, a.text);
        EXPECT_EQ(got, c.actions) << c.line.toStdString();
    }
}

TEST_F(UpdatePackageTest, TheExchangesReplyIsExactlyAPackageAndItsSignature)
{
    const QString package = Package({{"QEB_AVR.xml", "new"}}, "regole_2026.zip");
    const QString reply = tmp.path() + "/regole.zip";
    ASSERT_TRUE(MakeZip(reply, {{"regole_2026.zip", ReadWholeFile(package)},
                                {"regole_2026.zip.sig", ReadWholeFile(package + ".sig")}}));
    QTemporaryDir out;
    const ExchangeReply r = UnpackExchangeReply(ctx, reply, out.path());
    EXPECT_TRUE(r.archive);
    EXPECT_TRUE(r.why.isEmpty()) << r.why.english.toStdString();
    EXPECT_EQ(ReadWholeFile(r.package), ReadWholeFile(package));
    EXPECT_EQ(int(PrepareUpdate(ctx, r.package, r.signature).verdict), int(UpdateVerdict::Ready));

    ASSERT_TRUE(MakeZip(reply, {{"regole_2026.zip", "x"}, {"regole_2026.zip.sig", "y"}, {"extra.txt", "z"}}));
    QTemporaryDir out2;
    const ExchangeReply extra = UnpackExchangeReply(ctx, reply, out2.path());
    EXPECT_TRUE(extra.archive);
    EXPECT_TRUE(extra.package.isEmpty());
    EXPECT_FALSE(extra.why.isEmpty());

    WriteWholeFile(reply, "velkoshowmessage hello\n");
    EXPECT_FALSE(UnpackExchangeReply(ctx, reply, out2.path()).archive);
}

namespace {
// Runs the real 7z in a folder of its own (the members' names are given
// relative to it); true when 7z ended well.
bool SevenZipIn(const QString& folder, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QStandardPaths::findExecutable("7z"), QStringList(args) << "-bd"
                                                                    << "-bso0");
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

TEST_F(UpdatePackageTest, AReplyWithAnyMemberOutOfItsFolderOrALinkIsRefusedWhole)
{
    // The package and its signature, and beside them what the hostile
    // members are made from: 7z stores a path as given with -spf, a
    // symbolic link as a link with -snl, a hard link with -snh (in a tar,
    // which 7z opens whatever the reply's name says; its first folder
    // makes it start like a zip).
    const QString package = Package({{"QEB_AVR.xml", "new"}}, "regole_2026.zip");
    const QString w = tmp.path() + "/w";
    for (const char* folder : {"pair", "in/deep/sub", "x", "in/x", "abs", "link", "hard/PKpad"})
        QDir().mkpath(w + "/" + folder);
    for (const char* folder : {"/pair/", "/link/", "/hard/"})
        QFile::copy(package, w + folder + "regole_2026.zip");
    QFile::copy(package + ".sig", w + "/pair/regole_2026.zip.sig");
    QFile::copy(package + ".sig", w + "/real.sig");
    ASSERT_TRUE(QFile::link("../real.sig", w + "/link/regole_2026.zip.sig"));
    ASSERT_EQ(::link(QFile::encodeName(w + "/hard/regole_2026.zip").constData(),
                     QFile::encodeName(w + "/hard/regole_2026.zip.sig").constData()),
              0);
    WriteWholeFile(w + "/f", "a file above");
    const QStringList pairNames{"regole_2026.zip", "regole_2026.zip.sig"};
    struct Case {
        const char* what;
        QString folder;    // 7z runs here
        QStringList extra; // a second run adding the hostile member; empty: none
        QString unsafe;    // the member named; empty: accepted
    };
    const Case cases[] = {
        {"a good reply", w + "/pair", {}, ""},
        {"a parent folder ../x/", w + "/in", {"-spf", "../x"}, "../x"},
        {"an absolute folder /abs/", w, {"-spf", w + "/abs"}, w + "/abs"},
        {"a folder sub/../../x/", w + "/in/deep", {"-spf", "sub/../../x"}, "sub/../../x"},
        {"a file ../f", w + "/in", {"-spf", "../f"}, "../f"},
        {"a symbolic link", w + "/link", {}, "regole_2026.zip.sig"},
        {"a hard link", w + "/hard", {}, "regole_2026.zip.sig"},
    };
    const QByteArray avr = ReadWholeFile(app + "/CFG/QEB_AVR.xml");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString reply = tmp.path() + QString("/reply%1/regole.zip").arg(++n);
        QDir().mkpath(QFileInfo(reply).path());
        if (c.folder.endsWith("/link")) {
            ASSERT_TRUE(SevenZipIn(c.folder, QStringList{"a", "-tzip", "-snl", reply} + pairNames));
        } else if (c.folder.endsWith("/hard")) {
            ASSERT_TRUE(SevenZipIn(c.folder, QStringList{"a", "-ttar", "-snh", reply, "PKpad"} + pairNames));
        } else {
            ASSERT_TRUE(SevenZipIn(w + "/pair", QStringList{"a", "-tzip", reply} + pairNames));
            if (!c.extra.isEmpty()) {
                ASSERT_TRUE(SevenZipIn(c.folder, QStringList{"a", "-tzip", reply} + c.extra));
            }
        }
        // Unpacked two levels down: a member that climbed out would show
        // beside the target.
        const QString target = QFileInfo(reply).path() + "/out/t";
        QDir().mkpath(target);
        const ExchangeReply r = UnpackExchangeReply(ctx, reply, target);
        EXPECT_TRUE(r.archive);
        if (c.unsafe.isEmpty()) {
            EXPECT_TRUE(r.why.isEmpty()) << r.why.english.toStdString();
            EXPECT_EQ(ReadWholeFile(r.package), ReadWholeFile(package));
            EXPECT_EQ(int(PrepareUpdate(ctx, r.package, r.signature).verdict), int(UpdateVerdict::Ready));
            continue;
        }
        EXPECT_EQ(r.unsafe.toStdString(), c.unsafe.toStdString());
        EXPECT_EQ(r.why.english.toStdString(),
                  ("The update package holds an unsafe member (" + c.unsafe + "): nothing was applied").toStdString());
        EXPECT_TRUE(r.package.isEmpty());
        EXPECT_TRUE(QDir(target).isEmpty());
        EXPECT_EQ(QDir(target + "/..")
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                      .join(' ')
                      .toStdString(),
                  "t");
        // The same archive signed and imported as a package: refused as well.
        ASSERT_TRUE(key.SignFile(reply));
        const UpdatePlan plan = Prepare(reply);
        EXPECT_EQ(int(plan.verdict), int(UpdateVerdict::UnsafeMember));
        EXPECT_EQ(plan.detail.toStdString(), c.unsafe.toStdString());
        EXPECT_TRUE(plan.steps.isEmpty());
        EXPECT_EQ(plan.staging, nullptr);
    }
    EXPECT_EQ(ReadWholeFile(app + "/CFG/QEB_AVR.xml"), avr);
}

namespace {
// Points the system's temporary folder (where a package is unpacked) at
// folder while it lives.
class TempPathAt {
public:
    explicit TempPathAt(const QString& folder) : old_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~TempPathAt()
    {
        if (had_)
            qputenv("TMPDIR", old_);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray old_;
    bool had_;
};

QString Listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(' ');
}
} // namespace

// A zip made on a FAT host carries a link its listing shows as a plain
// file; 7z unpacks it as a link, or, with a "../" target, may write the
// other members before it gives up. What was unpacked is looked at in the
// private folder before anything moves: the reply, and a package, are
// refused whole and nothing of them is left.
TEST_F(UpdatePackageTest, ALinkTheListingDoesNotShowIsRefusedWithNothingLeft)
{
    const QString package = Package({{"QEB_AVR.xml", "new"}}, "regole_2026.zip");
    const QByteArray avr = ReadWholeFile(app + "/CFG/QEB_AVR.xml");
    struct Case {
        const char* what;
        QString target;
        bool unsafeNamed; // refused as an unsafe member (else as a reply 7z could not unpack whole)
    };
    const Case cases[] = {
        {"a link to the package beside it", "regole_2026.zip", true},
        {"a link out of the folder", "../../outside", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = tmp.path() + QString("/fat%1").arg(++n);
        const QString reply = at + "/regole.zip";
        QDir().mkpath(at + "/out/t");
        ASSERT_TRUE(
            MakeZip(reply, {{"regole_2026.zip", ReadWholeFile(package)}, {"regole_2026.zip.sig", "", c.target, true}}));
        const QString target = at + "/out/t";
        const ExchangeReply r = UnpackExchangeReply(ctx, reply, target);
        EXPECT_TRUE(r.archive);
        EXPECT_TRUE(r.package.isEmpty());
        EXPECT_TRUE(r.signature.isEmpty());
        EXPECT_FALSE(r.why.isEmpty());
        if (c.unsafeNamed) {
            EXPECT_EQ(r.unsafe.toStdString(), "regole_2026.zip.sig");
            EXPECT_EQ(r.why.english.toStdString(),
                      "The update package holds an unsafe member (regole_2026.zip.sig): nothing was applied");
        } else {
            EXPECT_TRUE(r.unsafe.isEmpty() || r.unsafe == "regole_2026.zip.sig") << r.unsafe.toStdString();
        }
        // The private folder is gone, nothing is at its place, nothing beside.
        EXPECT_EQ(Listing(target).toStdString(), "");
        EXPECT_EQ(Listing(at + "/out").toStdString(), "t");
        EXPECT_EQ(Listing(at).toStdString(), "out regole.zip");

        // The same link in a signed package, unpacked into the system's
        // temporary folder.
        const QString temp = at + "/temp";
        QDir().mkpath(temp);
        const QString hostile = Package({{"QEB_UTI.xml", "new"}, {"QEB_AVR.xml", "", c.target, true}},
                                        QString("regole_fat%1.zip").arg(n));
        TempPathAt tempAt(temp);
        const UpdatePlan plan = Prepare(hostile);
        EXPECT_NE(int(plan.verdict), int(UpdateVerdict::Ready));
        if (c.unsafeNamed) {
            EXPECT_EQ(int(plan.verdict), int(UpdateVerdict::UnsafeMember));
            EXPECT_EQ(plan.detail.toStdString(), "QEB_AVR.xml");
        }
        EXPECT_TRUE(plan.steps.isEmpty());
        EXPECT_EQ(plan.staging, nullptr);
        EXPECT_EQ(Listing(temp).toStdString(), "");
    }
    EXPECT_EQ(ReadWholeFile(app + "/CFG/QEB_AVR.xml"), avr);
    EXPECT_FALSE(QFileInfo::exists(app + "/CFG/QEB_UTI.xml"));
}

TEST(UpdateRequest, TheFieldsDecipherAndAForcedDate)
{
    const QString text = UpdateRequestText("TOKEN", "host-1", "3.4.2", ForcedCatalogDate);
    EXPECT_EQ(text, "token=TOKEN&hostname=host-1&versione=3.4.2&ultimo_agg=2015-01-01 12.00");
    EXPECT_EQ(UpdateRequestText("T", "", "3.4.2", "2026-01-02 03:04:05"),
              "token=T&versione=3.4.2&ultimo_agg=2026-01-02 03:04:05");
    const QByteArray body = UpdateRequestBody(text, "VelkoUpd");
    ASSERT_TRUE(body.startsWith("velko="));
    EXPECT_EQ(DecipherString(QString::fromLatin1(body.mid(6)), "VelkoUpd").trimmed(), text);
}

TEST(UpdateRequest, RepliesKeptAndPublishedBuilds)
{
    struct Keep {
        int status;
        QByteArray type, body;
        bool keep;
    } keeps[] = {
        {200, "application/zip", "PK\x03\x04", true},
        {200, "text/plain", "velkoshowmessage hi", true},
        {204, "", "", true},
        {500, "application/zip", "PK", false},
        {404, "text/plain", "no", false},
        {200, "text/html; charset=utf-8", "<p>proxy</p>", false},
        {200, "application/octet-stream", "  <!DOCTYPE html><html>error</html>", false},
        {200, "", "<HTML><body>oops", false},
    };
    for (const Keep& k : keeps)
        EXPECT_EQ(KeepableReply(k.status, k.type, k.body), k.keep) << k.status << " " << k.body.constData();
    EXPECT_EQ(PublishedBuild({"3.4.3", "build 18 of 2026"}), 18);
    EXPECT_EQ(PublishedBuild({"3.4.3", "build 17"}), 17);
    EXPECT_EQ(PublishedBuild({"3.4.3"}), 0);
    EXPECT_EQ(PublishedBuild({"3.4.3", "build"}), 0);
    EXPECT_EQ(PublishedBuild({"3.4.3", "build x"}), -1);
}
