#pragma once
// How a failing assertion prints Qt's strings, byte arrays and maps: as
// text, so a failure names the files and texts it compares instead of
// printing cut dumps of bytes. Found by GoogleTest's printer through the
// types' namespace (argument-dependent lookup), so every test file that
// compares them must see these: testutil.h includes this header.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <algorithm>
#include <gtest/gtest-printers.h>
#include <ostream>

namespace qtprinters {
// The bytes between quotes; a line break, a quote, a backslash and a byte
// that is no printable ASCII nor part of UTF-8 text escaped; past limit
// bytes, the rest given as its size.
inline void PrintQuoted(const QByteArray& bytes, std::ostream* os, qsizetype limit)
{
    *os << '"';
    const qsizetype shown = std::min(bytes.size(), limit);
    for (qsizetype i = 0; i < shown; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\n':
            *os << "\\n";
            break;
        case '\t':
            *os << "\\t";
            break;
        case '"':
            *os << "\\\"";
            break;
        case '\\':
            *os << "\\\\";
            break;
        default:
            if (c >= 0x20 && c != 0x7f)
                *os << char(c);
            else
                *os << "\\x"
                    << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        }
    }
    *os << '"';
    if (bytes.size() > shown)
        *os << "... (" << bytes.size() << " bytes)";
}
} // namespace qtprinters

inline void PrintTo(const QString& text, std::ostream* os) { qtprinters::PrintQuoted(text.toUtf8(), os, 4096); }

inline void PrintTo(const QByteArray& bytes, std::ostream* os) { qtprinters::PrintQuoted(bytes, os, 200); }

// Every key on a line of its own, none left out.
template <typename K, typename V>
void PrintTo(const QMap<K, V>& map, std::ostream* os)
{
    *os << "{";
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << "\n  " << ::testing::PrintToString(it.key()) << ": " << ::testing::PrintToString(it.value());
    *os << (map.isEmpty() ? "}" : "\n}");
}
