/*
 * Tests that PasswordHolder takes a password only when it is not empty and the given check returns
 * true, and hands it out as a UTF-8 line ending in a newline. A WipeWatch installs a process-wide
 * wipe observer, so replacing, clearing or destroying a holder can be seen to zero exactly the old
 * bytes. A reader thread checks that a password being swapped is never seen half old and half new.
 * The same file checks that ProgramContext loads keys from a program folder with a holder of its
 * own, and which URLs OpenableUrl lets the prompts open.
 */
#include "core/password_holder.h"
#include "core/program_context.h"
#include "testutil.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {
// Records what each wipe left in the storage, for the life of the object.
struct WipeWatch {
    // Holds its own copy of each buffer the observer is handed, so later writes to the holder's
    // storage cannot change what was recorded.
    QList<QByteArray> wiped;
    WipeWatch()
    {
        PasswordHolder::SetWipeObserver([this](const QByteArray& b) { wiped << QByteArray(b.constData(), b.size()); });
    }
    // Removes the observer so a later test cannot call into this object's list after it is gone.
    ~WipeWatch() { PasswordHolder::SetWipeObserver({}); }
};

// An empty buffer fails, so a wipe that handed over nothing is not taken as zeroed; "\0\0\0" gives
// count 3 == size 3, true.
bool AllZero(const QByteArray& b) { return !b.isEmpty() && b.count('\0') == b.size(); }
const auto Yes = [](const QString&) { return true; };
const auto No = [](const QString&) { return false; };
} // namespace

TEST(PasswordHolder, TakesOnlyACheckedPassword)
{
    PasswordHolder h;
    EXPECT_TRUE(h.IsEmpty());
    QStringList checked;
    EXPECT_FALSE(h.AcceptChecked("first", [&](const QString& c) {
        checked << c;
        return false;
    }));
    EXPECT_TRUE(h.IsEmpty());
    EXPECT_TRUE(h.AcceptChecked("first", [&](const QString& c) {
        checked << c;
        return true;
    }));
    // The checker saw "first" twice, once refusing it and once accepting it.
    EXPECT_EQ(checked, (QStringList{"first", "first"}));
    EXPECT_EQ(h.StdinLine(), "first\n");
    // A refused candidate leaves the held one as it is; an empty one is never checked.
    EXPECT_FALSE(h.AcceptChecked("second", No));
    EXPECT_FALSE(h.AcceptChecked(QString(), [&](const QString& c) {
        checked << c;
        return true;
    }));
    // Still two: the No checker records nothing, and the empty candidate never reached the
    // recording checker.
    EXPECT_EQ(checked.size(), 2);
    EXPECT_EQ(h.StdinLine(), "first\n");
    EXPECT_TRUE(h.AcceptChecked("sécond", Yes));
    // The accented letter takes two bytes in UTF-8, so the line is compared with the UTF-8
    // encoding rather than with Latin-1.
    EXPECT_EQ(h.StdinLine(), QString("sécond\n").toUtf8());
}

// The wipes come in this order: replacing "one-password" wipes 12 bytes, Clear wipes "two" (3), a
// second Clear wipes nothing, and destruction wipes "three!" (6), so there are three wipes in all.
TEST(PasswordHolder, StorageIsZeroedWhenClearedReplacedOrDestroyed)
{
    WipeWatch watch;
    {
        PasswordHolder h;
        h.AcceptChecked("one-password", Yes);
        h.AcceptChecked("two", Yes); // replaced
        ASSERT_EQ(watch.wiped.size(), 1);
        EXPECT_EQ(watch.wiped[0].size(), QByteArray("one-password").size());
        h.Clear(); // cleared
        EXPECT_TRUE(h.IsEmpty());
        ASSERT_EQ(watch.wiped.size(), 2);
        h.Clear(); // nothing left to wipe
        EXPECT_EQ(watch.wiped.size(), 2);
        h.AcceptChecked("three!", Yes);
    } // destroyed
    ASSERT_EQ(watch.wiped.size(), 3);
    for (const QByteArray& b : watch.wiped)
        EXPECT_TRUE(AllZero(b)) << b.toHex().toStdString();
    EXPECT_EQ(watch.wiped[1].size(), 3);
    EXPECT_EQ(watch.wiped[2].size(), 6);
}

// The writer swaps between a 16-byte and an 8-byte password 2000 times. Any line the reader sees
// that is neither whole password plus newline is kept as hex for the failure message.
TEST(PasswordHolder, ReadersSeeOneWholePasswordWhileItIsReplaced)
{
    PasswordHolder h;
    h.AcceptChecked("aaaaaaaaaaaaaaaa", Yes);
    std::atomic_bool done{false};
    QStringList torn;
    QThread* reader = QThread::create([&] {
        while (!done) {
            const QByteArray line = h.StdinLine();
            if (line != "aaaaaaaaaaaaaaaa\n" && line != "bbbbbbbb\n")
                torn << QString::fromLatin1(line.toHex());
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i)
        h.AcceptChecked(i % 2 ? "aaaaaaaaaaaaaaaa" : "bbbbbbbb", Yes);
    // An atomic flag, so the reader's loop sees the stop without a data race.
    done = true;
    reader->wait();
    delete reader;
    EXPECT_TRUE(torn.isEmpty()) << torn.join(' ').toStdString();
}

// keys.ini is copied in from the test data into the folder's CFG directory before the context is
// made from it.
TEST(ProgramContext, AFolderGivesItsKeysA7zAndAFreshHolder)
{
    TempProgramFolder app;
    WriteWholeFile(app.path() + "/CFG/keys.ini", ReadWholeFile(SourceDir() + "/data/keys.ini"));
    const ProgramContext ctx = MakeProgramContext(app.path());
    EXPECT_EQ(ctx.appDir, app.path());
    EXPECT_FALSE(ctx.sevenZip.isEmpty());
    EXPECT_EQ(ctx.keys.dataKey.size(), 16);
    EXPECT_FALSE(ctx.keys.grubCodKey.isEmpty());
    EXPECT_FALSE(ctx.keys.velkoCodKey.isEmpty());
    ASSERT_TRUE(ctx.password);
    EXPECT_TRUE(ctx.Password().IsEmpty());
    ASSERT_TRUE(ctx.prompts);
    // Two contexts share nothing; a copy shares the holder.
    const ProgramContext other = MakeProgramContext(app.path());
    // Contexts are compared by holder identity: two contexts made from the same folder still get
    // separate holders.
    EXPECT_NE(other.password, ctx.password);
    const ProgramContext copy = ctx;
    EXPECT_EQ(copy.password, ctx.password);
    // A context without a holder reads as empty.
    EXPECT_TRUE(ProgramContext{}.Password().IsEmpty());
}

// Allowed are http and https with a host, mailto with an address, and local paths inside the given
// program folder. A path that leaves the folder through "..", another folder, other schemes and a
// relative file URL are refused.
TEST(UiPrompts, OnlyWebMailAndOwnFoldersMayBeOpened)
{
    TempProgramFolder app, other;
    struct Case {
        QUrl url;
        bool ok;
    };
    const Case cases[] = {
        {QUrl("https://example.org/page"), true},
        {QUrl("http://127.0.0.1:8080/x"), true},
        {QUrl("mailto:someone@example.org"), true},
        {QUrl::fromLocalFile(app.path() + "/log"), true},
        {QUrl::fromLocalFile(app.path()), true},
        {QUrl::fromLocalFile(other.path()), false},
        {QUrl::fromLocalFile(app.path() + "/../"), false},
        {QUrl::fromLocalFile("/etc/passwd"), false},
        {QUrl("https:///nohost"), false},
        {QUrl("mailto:"), false},
        {QUrl("javascript:alert(1)"), false},
        {QUrl("ftp://example.org/x"), false},
        {QUrl("smb://host/share"), false},
        {QUrl("file:relative"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenableUrl(c.url, {app.path()}), c.ok) << c.url.toString().toStdString();
}
