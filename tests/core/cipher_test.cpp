#include "core/cipher.h"
#include "core/ini.h"
#include "testutil.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(Cipher, Fips197AppendixC1Vector)
{
    // FIPS-197 C.1: key 000102..0f, plaintext 00112233..ff.
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(EncipherBytes(plain, key), QByteArray("69C4E0D86A7B0430D8CDB78070B4C55A"));
    // Deciphering trims bytes up to 0x20 at both ends: the leading 00 11 go.
    EXPECT_EQ(DecipherBytes("69c4e0d86a7b0430d8cdb78070b4c55a", key), plain.mid(2));
}

TEST(Cipher, RoundTripsAndLengths)
{
    struct Case {
        QByteArray text;
        int hexLen;
        QByteArray back;
    };
    const QByteArray u = QString::fromUtf8("àèìòù€ – ünïcödé").toUtf8();
    const Case cases[] = {
        {"", 0, ""},
        {"a", 32, "a"},
        {"123456789012345", 32, "123456789012345"},
        {"1234567890123456", 32, "1234567890123456"},
        {"12345678901234567", 64, "12345678901234567"},
        {QByteArray(32, 'x'), 64, QByteArray(32, 'x')},
        {u, 32 * int((u.size() + 15) / 16), u},
        {"  blanks around \t", 64, "blanks around"},
    };
    for (const auto& c : cases) {
        const QByteArray hex = EncipherBytes(c.text, "some key text");
        EXPECT_EQ(hex.size(), c.hexLen) << c.text.constData();
        EXPECT_EQ(hex, hex.toUpper());
        EXPECT_EQ(DecipherBytes(hex, "some key text"), c.back) << c.text.constData();
    }
    // A block boundary inside a multi-byte character still comes back whole.
    EXPECT_EQ(DecipherString(EncipherString(QString::fromUtf8("abcdefghijklmnoé"), "k"), "k"),
              QString::fromUtf8("abcdefghijklmnoé"));
}

TEST(Cipher, SeventeenBytesPadSecondBlockWithSpaces)
{
    const QByteArray hex = EncipherBytes("12345678901234567", "k");
    EXPECT_EQ(hex.mid(32), EncipherBytes("7               ", "k"));
}

TEST(Cipher, KeyIsFirstSixteenBytesPaddedWithSpaces)
{
    EXPECT_EQ(EncipherBytes("text", "0123456789abcdef"), EncipherBytes("text", "0123456789abcdefMORE"));
    EXPECT_EQ(EncipherBytes("text", "short"), EncipherBytes("text", "short           "));
    EXPECT_NE(EncipherBytes("text", "short"), EncipherBytes("text", "shorter"));
}

TEST(Cipher, OddLengthLowerCaseAndBadHex)
{
    const QByteArray hex = EncipherBytes("hello", "k");
    EXPECT_EQ(DecipherBytes(hex.toLower(), "k"), "hello");
    // A short last piece is filled with 0x20 bytes: deciphers to something,
    // never crashes; a single trailing digit is ignored.
    EXPECT_NO_THROW(DecipherBytes(hex + "ABC", "k"));
    EXPECT_EQ(DecipherBytes(hex + "A", "k").left(5), QByteArray("hello"));
    EXPECT_THROW(DecipherBytes("ZZ" + hex.mid(2), "k"), ConversionError);
    // A wrong key is not detected; the result is just different.
    EXPECT_NE(DecipherBytes(hex, "other"), "hello");
}

TEST(Cipher, UsageCounterIsStoredEnciphered)
{
    TempProgramFolder app;
    app.Context().keys.dataKey = QStringLiteral("VelkoTallimorKey");
    const QString& key = app.Context().keys.dataKey;
    IncrementUsageCounter(app.Context(), "USB");
    IncrementUsageCounter(app.Context(), "USB");
    EXPECT_EQ(ReadUsageCounter(app.Context(), "USB"), 2);
    EXPECT_EQ(ReadUsageCounter(app.Context(), "ISO"), 0);
    const QByteArray ini = ReadWholeFile(app.path() + "/CFG/VELKO.ini");
    EXPECT_FALSE(ini.contains("ContaUnitaCreate"));
    EXPECT_FALSE(ini.contains("USB"));
    EXPECT_TRUE(ini.contains(EncipherString("ContaUnitaCreate", key).toLatin1()));
    // A value that does not decipher to a number restarts at 0.
    IniFile(app.path() + "/CFG/VELKO.ini")
        .WriteString(EncipherString("ContaUnitaCreate", key), EncipherString("USB", key), EncipherString("zz", key));
    IncrementUsageCounter(app.Context(), "USB");
    EXPECT_EQ(ReadUsageCounter(app.Context(), "USB"), 0);
}
