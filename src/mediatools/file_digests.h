#pragma once
#include "core/messages.h"

#include <QString>
#include <functional>

// MD5 (RFC 1321) and SHA-1 (FIPS 180-1) of a whole file in one read: the file
// goes through in blocks of BlockSize bytes, and each block is handed to both
// digests at once, one on a helper thread, while the next block is read. On
// a file in the page cache that takes about as long as md5sum alone.
struct FileDigests {
    enum Outcome { Done, Cancelled, Failed };
    Outcome outcome = Failed;
    QString md5;      // 32 lower-case hexadecimal digits (Done only)
    QString sha1;     // 40 lower-case hexadecimal digits (Done only)
    Said error;       // Failed: why, in the system's words ("No such file or directory") or ours
    qint64 bytes = 0; // bytes read
};

inline constexpr qint64 DigestBlockSize = 1 << 20;

// cancelled is asked before each block: true ends the work there.
// progress gets the bytes read so far and the file's size after each block.
// Regular files and block devices are read; a folder, a pipe or a socket is
// refused (a pipe would wait for a writer forever).
FileDigests DigestFile(const QString& path, const std::function<bool()>& cancelled = {},
                       const std::function<void(qint64 done, qint64 total)>& progress = {});

// The digests of bytes in memory (same text form).
FileDigests DigestBytes(const QByteArray& data);
