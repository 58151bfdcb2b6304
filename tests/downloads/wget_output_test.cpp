// Reading wget's lines (English under LC_ALL=C, and the Italian ones older
// set-ups print), the link's file name and a spider run's report.
#include "core/utils.h"
#include "downloads/wget_output.h"

#include <gtest/gtest.h>

TEST(WgetOutput, SizeLines)
{
    struct Case {
        const char* line;
        qint64 size;
    };
    const Case cases[] = {
        {"Length: 104857600 (100M) [application/octet-stream]", 104857600},
        // A resumed download: the whole file first, then what is left.
        {"Length: 2000 (2.0K), 1000 (1000) remaining [application/octet-stream]", 2000},
        {"Length: 1048576 (1.0M)", 1048576},
        {"Length: unspecified [text/html]", 0},
        {"Lunghezza: 3.221.225.472 (3,0G) [application/octet-stream]", 3221225472LL},
        {"Lunghezza:3221225472", 3221225472LL},
        {"Lunghezza: molti (3,0G)", 0},
        {"HTTP request sent, awaiting response... 200 OK", -1},
        {"Saving to: 'tool.iso.temp'", -1},
        {"", -1},
    };
    // Streaming the line after the check makes a failure name the case that broke.
    for (const Case& c : cases)
        EXPECT_EQ(ReadSizeLine(QString::fromUtf8(c.line)), c.size) << c.line;
}

TEST(WgetOutput, RatesRoundByTheirFirstDecimal)
{
    struct Case {
        const char* word;
        qint64 bytes;
    };
    const Case cases[] = {
        {"12,3K", 12 * 1024},
        {"12,7K", 13 * 1024},
        {"1,56M", 2 * 1048576},
        {"1.56M", 2 * 1048576},
        {"1.2M", 1048576},
        {"800", 800},
        {"0,3K", 0},
        {"2G", 2LL * 1073741824},
        {"", 0},
        {"fast", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RateBytes(QString::fromUtf8(c.word)), c.bytes) << c.word;
}

TEST(WgetOutput, ProgressLines)
{
    // 100 MiB, so the line at 51200K is half way and agrees with its own 50%.
    const qint64 size = 104857600;
    const QString dots = QStringLiteral(" .......... .......... .......... .......... ..........");
    struct Case {
        QString line;
        bool read;
        const char* percent;
        const char* speed;
        QString remaining;
    };
    // The time left comes from the byte count and rate, not wget's 32s. 51200K is 52428800 bytes
    // done of 104857600, and 52428800 / 2097152 = 25 s. The speed keeps the line's own decimal
    // mark and gains "B/s".
    const Case cases[] = {
        // 52428800 bytes left at 2 MiB a second.
        {" 51200K" + dots + " 50% 1,56M 32s", true, "50", "1,56MB/s", FormatSeconds(25)},
        {" 51200K" + dots + " 50% 1.56M 32s", true, "50", "1.56MB/s", FormatSeconds(25)},
        // A stalled rate shows no time left.
        {" 51200K" + dots + " 50% 0,3K 9h", true, "50", "0,3KB/s", QString()},
        // Eight and ten words, and a percent that is no number.
        {" 51200K .......... .......... .......... .......... 50% 1.5M 32s", false, "", "", QString()},
        {" 51200K" + dots + " .......... 50% 1.5M 32s", false, "", "", QString()},
        {" 51200K" + dots + " xx% 1.5M 32s", false, "", "", QString()},
        {"Length: 104857600 (100M) [application/octet-stream] a b c d", false, "", "", QString()},
    };
    // ASSERT ends the test on a wrong read rather than comparing fields of a WgetProgress that was
    // never filled.
    for (const Case& c : cases) {
        WgetProgress p;
        ASSERT_EQ(ReadProgressLine(c.line, size, p), c.read) << c.line.toStdString();
        if (!c.read)
            continue;
        EXPECT_EQ(p.percent, c.percent);
        EXPECT_EQ(p.speed, c.speed);
        EXPECT_EQ(p.remaining, c.remaining);
    }
}

// The name is the last path segment, after the query and fragment are dropped and it is
// percent-decoded. An empty name is refused, and so are "." and ".." (even when encoded as %2e%2e)
// and a name whose decoding holds a slash.
TEST(WgetOutput, FileNamesOfLinks)
{
    struct Case {
        const char* link;
        const char* name; // "" = refused
    };
    const Case cases[] = {
        {"http://h.example/pub/tool.iso", "tool.iso"},
        {"https://h.example/pub/tool.iso?mirror=2&x=y#top", "tool.iso"},
        {"http://h.example/pub/my%20tool.iso", "my tool.iso"},
        {"http://h.example/pub/", ""},
        {"http://h.example", ""},
        {"http://h.example/pub/%2e%2e", ""},
        {"http://h.example/pub/.", ""},
        {"http://h.example/pub/a%2Fb.iso", ""},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(DownloadFileName(QString::fromUtf8(c.link), &why), QString::fromUtf8(c.name)) << c.link;
        // A refusal must come with a reason in why, and a name without one. *c.name != 0 is true
        // just for the cases that expect a name.
        EXPECT_EQ(why.isEmpty(), *c.name != 0) << c.link;
    }
}

TEST(WgetOutput, OnlyWebLinks)
{
    EXPECT_TRUE(IsWebLink("http://127.0.0.1:8000/a.iso"));
    EXPECT_TRUE(IsWebLink("https://h.example/a.iso"));
    for (const char* link :
         {"ftp://h.example/a.iso", "file:///etc/passwd", "javascript:alert(1)", "/tmp/a.iso", "", "http:///a.iso"})
        EXPECT_FALSE(IsWebLink(QString::fromUtf8(link))) << link;
}

TEST(WgetOutput, SpiderReports)
{
    const SpiderReport plain = ReadSpiderOutput({
        "Spider mode enabled. Check if remote file exists.",
        "HTTP request sent, awaiting response... 200 OK",
        "Length: 3145728 (3.0M) [application/octet-stream]",
        "Remote file exists.",
    });
    EXPECT_EQ(plain.size, 3145728);
    EXPECT_TRUE(plain.redirect.isEmpty());

    // The report takes its size from the Length line and keeps the second of the three Location
    // lines as the redirect, neither the first nor the last.
    const SpiderReport moved = ReadSpiderOutput({
        "HTTP request sent, awaiting response... 302 Found",
        "Location: http://127.0.0.1:1/redirect/1/a.iso [following]",
        "Location: http://127.0.0.1:1/files/a.iso [following]",
        "Location: https://github.com/x/releases/download/a.iso [following]",
        "Length: 2097152 (2.0M) [application/octet-stream]",
    });
    EXPECT_EQ(moved.size, 2097152);
    EXPECT_EQ(moved.redirect, "http://127.0.0.1:1/files/a.iso");

    // "unspecified" yields size 0 and sets unknownSize, which tells it apart from a missing file.
    const SpiderReport unknown = ReadSpiderOutput({"Length: unspecified [text/html]"});
    EXPECT_EQ(unknown.size, 0);
    EXPECT_TRUE(unknown.unknownSize);

    // A 404 with no Length line leaves the size at -1.
    const SpiderReport missing = ReadSpiderOutput(
        {"HTTP request sent, awaiting response... 404 Not Found", "Remote file does not exist -- broken link!!!"});
    EXPECT_EQ(missing.size, -1);
}

TEST(WgetOutput, AnswersNameTheirFileAndChangesAreTold)
{
    auto read = [](const QStringList& lines) {
        RemoteFileId id;
        id.etag = "stale"; // a status line starts afresh
        for (const QString& l : lines)
            ReadResponseHeader(l, id);
        return id;
    };
    const RemoteFileId first = read({"  HTTP/1.1 200 OK", "  Content-Length: 1000",
                                     "  Last-Modified: Sun, 13 Dec 2026 09:00:00 GMT", "  ETag: \"3e8-1\""});
    // On a 200 the size is the Content-Length.
    EXPECT_EQ(first.Size(), 1000);
    EXPECT_EQ(first.lastModified, "Sun, 13 Dec 2026 09:00:00 GMT");
    EXPECT_EQ(first.etag, "\"3e8-1\"");
    // A part: the whole size is the range's, whichever header came first.
    const RemoteFileId part = read({"  HTTP/1.1 206 Partial Content", "  Content-Length: 600",
                                    "  Content-Range: bytes 400-999/1000",
                                    "  Last-Modified: Sun, 13 Dec 2026 09:00:00 GMT", "  ETag: \"3e8-1\""});
    // Content-Range's total of 1000 wins over the part's Content-Length of 600. RemoteFileChange
    // gives "" for the same file, or else names the field that differs.
    EXPECT_EQ(part.Size(), 1000);
    EXPECT_EQ(RemoteFileChange(first, part), "");
    struct Case {
        QStringList headers;
        const char* change;
    };
    // ETag is checked before size. The third case has both a changed size (2000) and a lost ETag,
    // and it reports "ETag". Only the last case, with both validators unchanged, reaches "size".
    const Case cases[] = {
        {{"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 400-999/1000", "  ETag: \"3e8-2\"",
          "  Last-Modified: Sun, 13 Dec 2026 09:00:00 GMT"},
         "ETag"},
        {{"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 400-999/1000", "  ETag: \"3e8-1\"",
          "  Last-Modified: Mon, 14 Dec 2026 09:00:00 GMT"},
         "Last-Modified"},
        // A validator that no longer comes is no proof of the same file.
        {{"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 400-1999/2000"}, "ETag"},
        {{"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 400-1999/2000", "  ETag: \"3e8-1\"",
          "  Last-Modified: Sun, 13 Dec 2026 09:00:00 GMT"},
         "size"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteFileChange(first, read(c.headers)), c.change) << c.headers.join('|').toStdString();
    // Without validators only the size can tell.
    RemoteFileId bare;
    // bare carries no ETag or Last-Modified, so only its length of 1000 is compared with the
    // range's total.
    bare.length = 1000;
    EXPECT_EQ(RemoteFileChange(bare, read({"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 1-999/1000"})),
              "");
    EXPECT_EQ(RemoteFileChange(bare, read({"  HTTP/1.1 206 Partial Content", "  Content-Range: bytes 1-9/10"})),
              "size");
    // A length past 64 bits is no size.
    EXPECT_EQ(read({"  HTTP/1.1 200 OK", "  Content-Length: 99999999999999999999"}).Size(), -1);
}

// The reason is wget's message with any leading date, time and rate in parentheses cut off.
// Progress and saving lines give "".
TEST(WgetOutput, WgetsOwnReasonsForAFailedTry)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"2026-12-13 09:17:43 (3.60 KB/s) - Read error at byte 2/100000 (Connection timed out). Giving up.",
         "Read error at byte 2/100000 (Connection timed out). Giving up."},
        {"2026-12-13 09:14:54 ERROR 404: File not found.", "ERROR 404: File not found."},
        {"Connecting to 127.0.0.1:9... failed: Connection refused.",
         "Connecting to 127.0.0.1:9... failed: Connection refused."},
        {"Saving to: 'a.bin.temp'", ""},
        {"     0K .......... .......... .......... .......... .......... 83.1M", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFailureLine(QString::fromUtf8(c.line)), QString::fromUtf8(c.reason)) << c.line;
}

// Percent is done over size, and remaining is (size - done) / rate. 52428800 of 104857600 at 2
// MiB/s gives "50", "2.00MB/s" and 52428800 / 2097152 = 25 s, shown as "0:00:25". A zero rate
// leaves the time empty. A zero size leaves both percent and time empty but still shows the speed.
// Speeds here show three significant digits: 2.00, 12.3, 432.
TEST(WgetOutput, ProgressFromTheBytesOnDisk)
{
    struct Case {
        qint64 done, size;
        double rate;
        const char *percent, *speed, *remaining;
    };
    const Case cases[] = {
        {52428800, 104857600, 2.0 * 1048576, "50", "2.00MB/s", "0:00:25"},
        {0, 1000, 0.0, "0", "0B/s", ""},
        {1000, 1000, 432.0 * 1048576, "100", "432MB/s", "0:00:00"},
        {700, 0, 12.3 * 1024, "", "12.3KB/s", ""}, // a server without length
    };
    for (const Case& c : cases) {
        const WgetProgress p = ProgressOfFile(c.done, c.size, c.rate);
        EXPECT_EQ(p.percent, c.percent) << c.done;
        EXPECT_EQ(p.speed, c.speed) << c.done;
        EXPECT_EQ(p.remaining, QString::fromLatin1(c.remaining)) << c.done;
    }
}
