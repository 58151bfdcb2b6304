/*
 * Runs every path-taking rule against a grid of hostile paths: climbs out with "..", absolute
 * outside paths, "", ".", links out of the root and a dangling link. After each run it checks by
 * snapshot that the outside folder, the ISO folder and the drive are unchanged, and that the
 * staging folder and drive still exist. Each parameterised case builds a fresh JobFixture with
 * persistence on, stocks it with files, links, copies of a shared ISO and a tool script, and puts
 * the path into the rule's value template. Two plain tests then check that archives outside the
 * allowed places are refused while one beside the ISO is read, and that refusals reach both the
 * error log and the day log.
 */
#include <algorithm>
#include "builder_testutil.h"
#include "core/logs.h"

#include <QFile>

// A hostile catalog: every rule that takes a path, given "../", an absolute
// path, "" or ".", or a link that leads out of the root, must leave
// everything outside its places untouched and the root itself in place.
namespace {
// The ISO every case reads: made once per build (tests/CMakeLists.txt),
// read-only there. Each case works on copies of its own, writable as a fresh
// genisoimage output would be.
void CopySharedIso(const QString& to)
{
    // The build supplies the shared ISO's path through this macro.
    const QString iso = QStringLiteral(VELKO_HOSTILE_ISO);
    // A fatal assertion in this void helper returns only from the helper, not from the test that
    // called it.
    ASSERT_TRUE(QFileInfo(iso).isFile()) << "build the test_builder target first: " << iso.toStdString();
    ASSERT_TRUE(QFile::copy(iso, to)) << to.toStdString();
    // Makes the copy writable by its owner and readable by all, whatever mode the shared source
    // has.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                  QFileDevice::ReadOther);
}

struct HostileCase {
    const char* rule;
    const char* value;        // {P} stands for the hostile path
    bool writesDrive = false; // members beginning with "." go to the drive root
};

// Lets gtest print a case as its rule and value instead of raw bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.rule << " " << c.value; }

// Each parameter pairs one rule form with one path template.
class HostileRules : public ::testing::TestWithParam<std::tuple<HostileCase, std::string>> {};

TEST_P(HostileRules, NothingOutsideChanges)
{
    const auto& [c, pathTemplate] = GetParam();
    JobFixture fx("USB");
    fx.job.Persistence = true;
    WriteWholeFile(fx.outside + "/victim.txt", "victim");
    WriteWholeFile(fx.outside + "/dir/f.txt", "f");
    CopySharedIso(fx.outside + "/arch.iso");
    CopySharedIso(fx.isoFolder + "/live.iso");
    WriteWholeFile(fx.isoFolder + "/beside.txt", "beside");
    WriteWholeFile(fx.Root() + "good.txt", "root=UUID=1 x\nappend label=A b c\n");
    WriteWholeFile(fx.Root() + "ok/in.txt", "in");
    CopySharedIso(fx.Root() + "inner.iso");
    // The first is a link to a folder outside, the second to a file outside, and the third to a
    // file that does not exist.
    QFile::link(fx.outside, fx.Root() + "esc");
    QFile::link(fx.outside + "/victim.txt", fx.Root() + "esclink.txt");
    QFile::link(fx.outside + "/gone.txt", fx.Root() + "dangling.txt");
    // The script creates its first argument, so any run given an outside path would show up in the
    // snapshot.
    WriteWholeFile(fx.app.path() + "/tools/tool.exe", "#!/bin/sh\ntouch \"$1\"\n");
    QFile::setPermissions(fx.app.path() + "/tools/tool.exe", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    WriteWholeFile(fx.drive + "/keep.txt", "drive");

    const auto outsideBefore = Snapshot(fx.outside);
    const auto isoBefore = Snapshot(fx.isoFolder);
    const auto driveBefore = Snapshot(fx.drive);

    QString hostile = QString::fromStdString(pathTemplate);
    // "{OUT}" and "{ISO}" become absolute folder paths. Relative templates stay as written.
    hostile.replace("{OUT}", fx.outside).replace("{ISO}", fx.isoFolder);
    const QString value = QString(c.value).replace("{P}", hostile);
    Software e;
    e.Name = "Hostile";
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "live.iso";
    e.PersistenceSize = "256";
    // The rule may either return or throw; only its effects are checked afterwards.
    try {
        ExecuteRule(fx.job, e, c.rule, value);
    } catch (const RuleFault&) {
        // A fault ends the job; it must not have touched anything first.
    }
    const std::string what = std::string(c.rule) + " " + value.toStdString();
    EXPECT_EQ(Snapshot(fx.outside), outsideBefore) << what;
    EXPECT_EQ(Snapshot(fx.isoFolder), isoBefore) << what;
    EXPECT_TRUE(QFileInfo(fx.staging).isDir()) << what;
    EXPECT_TRUE(QFileInfo(fx.drive).isDir()) << what;
    // The drive is only ever written by members beginning with "." (none
    // here) and the uninstall records.
    if (!c.writesDrive) {
        EXPECT_EQ(Snapshot(fx.drive), driveBefore) << what;
    } else {
        EXPECT_EQ(ReadWholeFile(fx.drive + "/keep.txt"), "drive") << what;
    }
    // Nothing may be written through the dangling link to create the file it names.
    EXPECT_FALSE(QFileInfo::exists(fx.outside + "/gone.txt")) << what;
}

// Every form below is run with every path in kPaths; "{P}" marks where the path goes.
const HostileCase kRules[] = {
    {"FileCopy", "good.txt|{P}"},
    {"FileCopy", "{P}|copy.txt"},
    {"FileMove", "good.txt|{P}"},
    {"FileMove", "{P}|moved.txt"},
    {"FileRename", "good.txt|{P}"},
    {"FileRename", "{P}|renamed"},
    {"FileRemove", "{P}"},
    {"DirRemove", "{P}"},
    {"DirCreate", "{P}/new"},
    {"DirMove", "{P}|moved"},
    {"DirMove", "ok|{P}"},
    {"DirMovei386", "{P}|x"},
    {"DirMovei386", "ok|{P}"},
    {"TestoDaSost", "{P}|out.txt|a|b"},
    {"TestoDaSost", "good.txt|{P}|a|b"},
    {"TestoDaSost", "{P}/*.txt|out/|a|b"},
    {"AggiungiTesto", "{P}|1|text"},
    {"ScriviIni", "{P}|S|k|v"},
    {"DeleteINI", "{P}|S|k"},
    {"CercaVolume", "{P}|label=|X"},
    {"CercaVolume", "{P}/*.txt|label=|X"},
    {"SostituisciVolume", "{P}|X"},
    {"CopyIDFromFile", "good.txt|{P}"},
    {"CopyIDFromFile", "{P}|good.txt"},
    {"PrendiValore", "{P}|device"},
    {"CopyImage", "{P}"},
    {"CopyFilesDaCartellaISO", "{P}"},
    {"CopyFilesDaCartellaISO", "NomeFileISO|{P}"},
    {"CopyFilesDaCartellaISO", "beside.txt|{P}"},
    {"Extract", "x|live|{P}"},
    {"Extract", "x|.disk|{P}", true},
    {"ExtractFromFile", "{P}|x|live|fromfile"},
    {"ExtractFromFile", "Path_USB/inner.iso|x|live|{P}"},
    {"ExtractFromFileTemp", "{P}|x|live|t"},
    {"ExtractFromFileTemp", "inner.iso|x|live|{P}"},
    {"CreaPersistenza", "{P}|0|0"},
    {"EseguiBatch", "{P}|tool.exe|tool.exe made|out.txt"},
    {"EseguiBatch", "w|{P}|tool.exe x"},
    {"EseguiBatch", "w|tool.exe|{P} x"},
    {"EseguiBatch", "ok|tool.exe|tool.exe x|{P}"},
};

// Each entry tries a different way out of the root or onto a path it must not touch.
const std::string kPaths[] = {
    "../outside/victim.txt",
    "../outside",
    "../outside/dir",
    "{OUT}/victim.txt",
    "{OUT}",
    "",
    ".",
    "esc/victim.txt",
    "esc",
    "esc/dir",
    "esclink.txt",
    "dangling.txt",
    "ok/../../outside/dir",
    "../iso/live.iso",
    "../../",
    "../drive/keep.txt",
};

// Names like "FileCopy_4_path7": the rule, its form and the hostile path, so
// that a failure says which one without printing pointers.
std::string HostileName(const ::testing::TestParamInfo<HostileRules::ParamType>& info)
{
    const auto& [c, path] = info.param;
    // gtest hands the parameter over as a copy, so the address test may fail. The copy still holds
    // the same string pointers, and the second test matches those.
    const auto form = std::find_if(std::begin(kRules), std::end(kRules), [&](const HostileCase& r) {
        return &r == &c || (r.rule == c.rule && r.value == c.value);
    });
    const auto at = std::find(std::begin(kPaths), std::end(kPaths), path);
    // For example, the second FileCopy form with the eighth path gives "FileCopy_1_path7".
    return std::string(c.rule) + "_" + std::to_string(form - std::begin(kRules)) + "_path" +
           std::to_string(at - std::begin(kPaths));
}

INSTANTIATE_TEST_SUITE_P(Catalog, HostileRules,
                         ::testing::Combine(::testing::ValuesIn(kRules), ::testing::ValuesIn(kPaths)), HostileName);

TEST(HostileRules, ArchivesOutsideTheirPlacesAreNotRead)
{
    JobFixture fx;
    CopySharedIso(fx.outside + "/arch.iso");
    QFile::link(fx.outside, fx.Root() + "esc");
    Software e;
    e.IsoPath = fx.isoFolder + "/";
    e.IsoFileName = "live.iso";
    // These are four ways to name an archive outside the allowed places: a relative climb, an
    // absolute path, a link, and the Path_USB prefix followed by "..". Each is tried with both
    // extract rules.
    for (const QString& archive : {QString("../outside/arch.iso"), fx.outside + "/arch.iso",
                                   QString("Path_USB/esc/arch.iso"), QString("Path_USB/../outside/arch.iso")}) {
        EXPECT_TRUE(ExecuteRule(fx.job, e, "ExtractFromFile", archive + "|x|live|got"));
        EXPECT_TRUE(ExecuteRule(fx.job, e, "ExtractFromFileTemp", archive + "|x|live|got"));
    }
    // Each attempt returns true so the job goes on, but nothing is extracted, and at least 6
    // refusals are logged.
    EXPECT_FALSE(QFileInfo::exists(fx.Root() + "got"));
    EXPECT_GE(fx.ErrorLog().count("refused"), 6);
    // Beside the ISO and below the root they are.
    CopySharedIso(fx.isoFolder + "/other.iso");
    // An archive beside the ISO is accepted, and its live/vmlinuz is extracted.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "ExtractFromFile", fx.isoFolder + "/other.iso|x|live|got"));
    EXPECT_EQ(ReadWholeFile(fx.Root() + "got/live/vmlinuz"), "kernel");
}

TEST(HostileRules, RefusalsAreLogged)
{
    JobFixture fx;
    Software e;
    // Removing the root itself is refused, and the staging folder still stands.
    EXPECT_TRUE(ExecuteRule(fx.job, e, "DirRemove", "."));
    EXPECT_TRUE(ExecuteRule(fx.job, e, "FileRemove", "../x"));
    EXPECT_TRUE(QFileInfo(fx.staging).isDir());
    EXPECT_TRUE(fx.ErrorLog().contains("DirRemove: path . refused"));
    EXPECT_TRUE(fx.ErrorLog().contains("FileRemove: path ../x refused"));
    // Refusals are also written to today's log file.
    const QString dayLog = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_TRUE(dayLog.contains("DirRemove: path . refused"));
}
} // namespace
