/*
 * Tests the settings file against a table of its keys. A file built by hand from the table must
 * read back each typed value and has each key, writing the same values into a folder with no file
 * must give the same text byte for byte, absent keys must read as their fallbacks, and badly
 * formed stored text must read by fixed rules. Each Row pairs a key variant with its stored text
 * and its expected value. FileText groups the rows by section, and ReadBack and WriteValue send
 * each key variant to the typed Read or Write overload.
 */
#include "core/program_settings.h"
#include "testutil.h"

#include <QFile>
#include <QHash>
#include <variant>
#include <vector>
#include <gtest/gtest.h>

namespace {
using AnyKey = std::variant<BoolSetting, IntSetting, TextSetting, FolderSetting>;
using AnyValue = std::variant<bool, int, QString>;

// One setting seen both ways, so the same row writes the hand-built file and checks what a read or
// a write gives.
struct Row {
    AnyKey key;
    QByteArray stored; // the value's text in the file
    AnyValue value;    // what a read gives for it
};

// Every key of the file, each with a value other than its fallback where
// the type allows, so a read that ignores the file shows.
std::vector<Row> Table(const QString& appDir)
{
    // Built per test because TempFolder's stored text depends on the program folder; ProxyPassword
    // holds "=" and a space and must still read back whole.
    return {
        {Setting::IsoDirectory, "/data/iso", QStringLiteral("/data/iso")},
        {Setting::Uefi, "REFIND", QStringLiteral("REFIND")},
        {Setting::Language, "it", QStringLiteral("it")},
        {Setting::TextSize, "12", 12},
        {Setting::PingHost, "192.0.2.7", QStringLiteral("192.0.2.7")},
        {Setting::ListFolder, "/home/u/lists", QStringLiteral("/home/u/lists")},
        {Setting::TimeoutIso, "150", 150},
        {Setting::TimeoutUseIso, "0", false},
        {Setting::ShutdownIso, "1", true},
        {Setting::IsoVelko, "/data/made", QStringLiteral("/data/made")},
        {Setting::TimeoutUsb, "90", 90},
        {Setting::TimeoutUseUsb, "0", false},
        {Setting::OldGrub, "1", true},
        {Setting::HideHd, "1", true},
        {Setting::Ntfs, "1", true},
        {Setting::Persistence, "0", false},
        {Setting::BlackList, "1", true},
        {Setting::BlackListUnits, "CDX", QStringLiteral("CDX")},
        {Setting::DirectExtraction, "0", false},
        {Setting::RewriteIso, "0", false},
        {Setting::TempFolder, appDir.toUtf8() + "/Other", appDir + "/Other"},
        {Setting::ShutdownUsb, "1", true},
        {Setting::DownloadSlots, "5", 5},
        {Setting::AskBeforeDownload, "1", true},
        {Setting::SystemWget, "0", false},
        {Setting::Proxy, "0", false},
        {Setting::ProxyUser, "who", QStringLiteral("who")},
        {Setting::ProxyPassword, "a=b c", QStringLiteral("a=b c")},
        {Setting::DownloadPause, "50", 50},
        {Setting::Qemu64, "1", true},
        {Setting::QemuBootMenu, "1", true},
        {Setting::QemuKvm, "1", true},
        {Setting::QemuMemory, "1024", 1024},
        {Setting::QemuVga, "std", QStringLiteral("std")},
        {Setting::VirtualHd, "/vm/disk.img", QStringLiteral("/vm/disk.img")},
        {Setting::VirtualHdOn, "1", true},
        {Setting::VirtualHdFirst, "1", true},
    };
}

const char* SectionOf(const AnyKey& key)
{
    // The generic lambda compiles only because each key type in the variant has a section member;
    // NameOf relies on a key member the same way.
    return std::visit([](const auto& k) { return k.section; }, key);
}
const char* NameOf(const AnyKey& key)
{
    return std::visit([](const auto& k) { return k.key; }, key);
}

// The file as the program writes it: sections in the order first met,
// each key on its own line.
QByteArray FileText(const std::vector<Row>& rows)
{
    // QHash keeps no order, so this list records the sections in the order first met: rows of
    // sections A, B, A give "[A]" with both A lines, then "[B]".
    QList<QByteArray> sections;
    QHash<QByteArray, QByteArray> bodies;
    for (const Row& r : rows) {
        const QByteArray section = SectionOf(r.key);
        if (!bodies.contains(section))
            sections << section;
        bodies[section] += QByteArray(NameOf(r.key)) + "=" + r.stored + "\n";
    }
    QByteArray text;
    for (const QByteArray& s : sections)
        text += "[" + s + "]\n" + bodies[s];
    return text;
}

// Each typed Read result is wrapped into AnyValue, so EXPECT_EQ also fails when the alternative
// differs, for example an int 0 against a bool false.
AnyValue ReadBack(const ProgramSettings& s, const AnyKey& key)
{
    return std::visit([&](const auto& k) { return AnyValue(s.Read(k)); }, key);
}

bool WriteValue(ProgramSettings& s, const AnyKey& key, const AnyValue& value)
{
    return std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            // if constexpr picks the value alternative that matches the key type, and text and
            // folder keys both take a QString; std::get throws bad_variant_access if a row's value
            // has another type.
            if constexpr (std::is_same_v<K, BoolSetting>)
                return s.Write(k, std::get<bool>(value));
            else if constexpr (std::is_same_v<K, IntSetting>)
                return s.Write(k, std::get<int>(value));
            else
                return s.Write(k, std::get<QString>(value));
        },
        key);
}

std::string Describe(const AnyKey& key) { return std::string(SectionOf(key)) + "/" + NameOf(key); }
} // namespace

TEST(ProgramSettings, FileBuiltFromTheKeysReadsAndWritesBackTheSame)
{
    TempProgramFolder app;
    const QString path = ProgramSettings::PathIn(app.path());
    EXPECT_EQ(path, app.path() + "/CFG/VELKO.ini");
    const std::vector<Row> rows = Table(app.path());
    const QByteArray text = FileText(rows);
    WriteWholeFile(path, text);

    const ProgramSettings read(app.path());
    for (const Row& r : rows) {
        SCOPED_TRACE(Describe(r.key));
        EXPECT_TRUE(std::visit([&](const auto& k) { return read.Has(k); }, r.key));
        EXPECT_EQ(ReadBack(read, r.key), r.value);
    }

    // Written key by key into a new file, the same text comes out.
    ASSERT_TRUE(QFile::remove(path));
    // The file was removed, so the writer starts from nothing; matching FileText means it must
    // open sections in the order they are first written and add keys in write order.
    ProgramSettings written(app.path());
    for (const Row& r : rows)
        ASSERT_TRUE(WriteValue(written, r.key, r.value)) << Describe(r.key);
    EXPECT_EQ(ReadWholeFile(path), text);
}

TEST(ProgramSettings, AbsentKeysReadAsTheirFallbacks)
{
    TempProgramFolder app;
    const ProgramSettings s(app.path()); // no file at all
    for (const Row& r : Table(app.path())) {
        SCOPED_TRACE(Describe(r.key));
        EXPECT_FALSE(std::visit([&](const auto& k) { return s.Has(k); }, r.key));
        const AnyValue fallback = std::visit(
            [&](const auto& k) -> AnyValue {
                using K = std::decay_t<decltype(k)>;
                // A text fallback is a Latin-1 C string, while a folder's fallback depends on the
                // program folder and so comes from Default.
                if constexpr (std::is_same_v<K, TextSetting>)
                    return QString::fromLatin1(k.fallback);
                else if constexpr (std::is_same_v<K, FolderSetting>)
                    return s.Default(k);
                else
                    return k.fallback;
            },
            r.key);
        EXPECT_EQ(ReadBack(s, r.key), fallback);
    }
    // These fix the fallbacks themselves, which the loop above only compares with the keys' own
    // fields.
    EXPECT_EQ(s.Read(Setting::IsoDirectory), app.path() + "/ISO");
    EXPECT_EQ(s.Read(Setting::TempFolder), app.path() + "/Temp");
    EXPECT_EQ(s.Read(Setting::ListFolder), app.path());
    EXPECT_EQ(s.Read(Setting::DownloadSlots), 3);
    EXPECT_EQ(s.Read(Setting::Uefi), "GRUB2");
    // A reader with a fallback of its own gets it.
    EXPECT_FALSE(s.Read(Setting::RewriteIso, false));
    // The caller's empty string wins over the key's own fallback.
    EXPECT_EQ(s.Read(Setting::QemuVga, QString()), QString());
}

TEST(ProgramSettings, StoredTextsThatAreNoCleanValue)
{
    TempProgramFolder app;
    // persistence starts with "1", rwiso does not, directex and numDL are present but empty, and
    // timeoutusb holds no number.
    WriteWholeFile(ProgramSettings::PathIn(app.path()),
                   "[usb]\npersistence=10\nrwiso=true\ndirectex=\ntimeoutusb=soon\n[Download]\nnumDL=\n");
    ProgramSettings s(app.path());
    EXPECT_TRUE(s.Read(Setting::Persistence));       // first character "1"
    EXPECT_FALSE(s.Read(Setting::RewriteIso));       // anything else is false
    EXPECT_FALSE(s.Read(Setting::DirectExtraction)); // stored, though empty: not "1"
    EXPECT_EQ(s.Read(Setting::TimeoutUsb), 400);     // no number: the fallback
    EXPECT_EQ(s.Read(Setting::DownloadSlots), 3);    // empty: the fallback
    EXPECT_TRUE(s.Has(Setting::DownloadSlots));

    // A write replaces the line in place, whatever the case it was stored in.
    ASSERT_TRUE(s.Write(Setting::RewriteIso, true));
    ASSERT_TRUE(s.Remove(Setting::DownloadSlots));
    // Only the rwiso line changes and the badly formed lines stay as stored; removing numDL drops
    // its line but keeps the "[Download]" header.
    EXPECT_EQ(ReadWholeFile(s.FileName()), "[usb]\npersistence=10\nrwiso=1\ndirectex=\ntimeoutusb=soon\n[Download]\n");
}
