#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Readers of what the burner tool prints (with LC_ALL=C). Each takes the whole
// output of one run and reads it line by line; the line tests ignore letter
// case. Nothing here runs a tool.

// Word n (from 1) of text split at any of the delimiter characters; runs of
// delimiters are one gap and leading ones are skipped. Empty when there is
// no such word.
QString BurnerWord(const QString& text, int n, const QString& delimiters);

// The scan (-scanbus): every line that names a "CD-ROM" with the address at
// its start; the last such line gives the writer's address.
struct BurnerScan {
    QStringList lines; // the CD-ROM lines, as printed
    QString device;    // the address of the last one ("1,0,0"); empty: none
};
BurnerScan ParseBurnerScan(const QString& output);
// The address at the start of one scan line: the first blank-separated word,
// its first tab-separated part, without tabs, ")" and "'".
QString ScanLineAddress(const QString& line);

// The drive check (-checkdrive).
struct BurnerDriveCheck {
    bool writer = false; // a line names a rewritable kind ("D-RW")
    QString vendor;      // as extracted: between the first pair of "'"
    QString model;
};
BurnerDriveCheck ParseDriveCheck(const QString& output);

// The media query (-media-info).
struct BurnerMedia {
    QString mediaClass; // "CD", "DVD", "BD", ...; empty: no class line
    QString type;       // first word of the type ("CD-RW", "stdio")
    bool erasable = false;
    QStringList erasableLines; // every line about erasing, as printed
    bool hasSize = false;
    qint64 sizeBytes = 0; // remaining writable size x 1024
    QString status;       // "empty", "complete", "incomplete"; empty: no status line
    QStringList report;   // " Class: CD", " Type: ...", ... in the order read, in the language
};
BurnerMedia ParseMediaInfo(const QString& output);

// Write speeds in kB/s from the speed list (--list_speeds: "Write speed  :
// 7056k ,  40.0xC") or the capability form ("    Write speed # 0:  7056
// kB/s"). The list's closing "Write speed L:"/"H:" lines repeat its ends and
// are left out. 0 (skipped) for a speed that does not read.
struct BurnerSpeed {
    int kbps = 0;
    QChar kind; // 'C', 'D' or 'B' when the tool named the media; else null
};
QList<BurnerSpeed> ParseWriteSpeeds(const QString& output);
// kB/s for one X of a class: CD 176, DVD 1385, BD 5645; 0 for another class.
int SpeedDivisor(const QString& mediaClass);
// The speed as a whole X of the class (nearest, a half to the even
// neighbour); a class without a divisor uses the media the tool named. 0
// when neither is known.
int SpeedFactor(const BurnerSpeed& speed, const QString& mediaClass);
// The items of the speed list: "40 X", ..., each X once, in the tool's order.
QStringList SpeedItems(const QList<BurnerSpeed>& speeds, const QString& mediaClass);

// The tool's last error line (its last "FATAL" or "SORRY" line, else the
// last line sudo printed, else its last non-empty line), trimmed.
QString LastErrorLine(const QString& output);

// Whether a device address may reach the tool: "N,N,N" as the scan gives
// it, /dev/srN, or (emulated drives only) "stdio:" and an absolute path. An
// empty address is allowed: the tool then reports that it has no drive.
bool BurnerDeviceAllowed(const QString& device, bool emulated);
