/*
 * Enciphers short texts with AES-128-ECB to uppercase hex and back, using OpenSSL EVP, and keeps a
 * usage counter stored enciphered in the program settings ini. Plain text is padded with spaces to
 * whole 16-byte blocks. Deciphering trims bytes up to 0x20 at both ends, so the padding
 * disappears, and so do any leading or trailing spaces of the original text. The counter's
 * section, key and value are all enciphered with the data key; each increment reads, deciphers,
 * adds one and writes back.
 */
#include "core/cipher.h"
#include "core/program_settings.h"
#include "core/program_context.h"
#include "core/ini.h"
#include "core/utils.h"

#include <openssl/evp.h>
#include <memory>

namespace {

QByteArray PrepareKey(const QByteArray& keyText)
{
    // The key is always 16 bytes: longer key text is cut, and key text "abc" becomes "abc"
    // followed by 13 spaces.
    QByteArray key = keyText.left(16);
    if (key.size() < 16)
        key.append(QByteArray(16 - key.size(), ' '));
    return key;
}

struct CtxFree {
    // Frees the context on every exit from RunAes, including the throws.
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs AES-128-ECB over whole 16-byte blocks without OpenSSL's own padding.
QByteArray RunAes(const QByteArray& data, const QByteArray& key, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error("cipher context unavailable");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr)
                     : EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, k, nullptr);
    if (ok != 1)
        throw std::runtime_error("cipher initialisation failed");
    // Padding is off because callers always supply whole blocks; a partial block would make the
    // final step fail and throw.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block of room, so the update and final steps together cannot overrun the buffer.
    QByteArray out(data.size() + 16, '\0');
    int len1 = 0, len2 = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
    ok = encrypt ? EVP_EncryptUpdate(ctx.get(), o, &len1, in, int(data.size()))
                 : EVP_DecryptUpdate(ctx.get(), o, &len1, in, int(data.size()));
    if (ok == 1)
        ok = encrypt ? EVP_EncryptFinal_ex(ctx.get(), o + len1, &len2)
                     : EVP_DecryptFinal_ex(ctx.get(), o + len1, &len2);
    if (ok != 1)
        throw std::runtime_error("cipher run failed");
    out.resize(len1 + len2);
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character, which the caller turns into ConversionError.
    return -1;
}

} // namespace

QByteArray EncipherBytes(const QByteArray& plain, const QByteArray& keyText)
{
    // Empty input gives empty output without running the cipher.
    if (plain.isEmpty())
        return {};
    QByteArray padded = plain;
    // A 5-byte text gets 11 spaces to fill one block and comes out as 32 hex characters.
    if (padded.size() % 16)
        padded.append(QByteArray(16 - padded.size() % 16, ' '));
    return RunAes(padded, PrepareKey(keyText), true).toHex().toUpper();
}

QByteArray DecipherBytes(const QByteArray& cipherHex, const QByteArray& keyText)
{
    if (cipherHex.isEmpty())
        return {};
    QByteArray blocks;
    // Each 32 hex characters become one 16-byte block.
    for (qsizetype start = 0; start < cipherHex.size(); start += 32) {
        const QByteArray piece = cipherHex.mid(start, 32);
        // A short last piece leaves the rest of its block as spaces, and a final unpaired hex
        // digit is not read.
        QByteArray block(16, ' ');
        for (int i = 0; i + 1 < piece.size(); i += 2) {
            const int hi = HexValue(piece[i]);
            const int lo = HexValue(piece[i + 1]);
            if (hi < 0 || lo < 0)
                throw ConversionError("\"" + piece.mid(i, 2).toStdString() + "\" is not a valid hexadecimal number");
            block[i / 2] = char(hi * 16 + lo);
        }
        blocks.append(block);
    }
    QByteArray plain = RunAes(blocks, PrepareKey(keyText), false);
    qsizetype b = 0, e = plain.size();
    // Bytes up to 0x20 are stripped from both ends, which removes the space padding added when
    // enciphering.
    while (b < e && static_cast<unsigned char>(plain[b]) <= 0x20)
        ++b;
    while (e > b && static_cast<unsigned char>(plain[e - 1]) <= 0x20)
        --e;
    return plain.mid(b, e - b);
}

QString EncipherString(const QString& text, const QString& keyText)
{
    // The hex output is pure ASCII, so reading it as Latin-1 keeps it unchanged.
    return QString::fromLatin1(EncipherBytes(text.toUtf8(), keyText.toUtf8()));
}

QString DecipherString(const QString& cipherHex, const QString& keyText)
{
    return QString::fromUtf8(DecipherBytes(cipherHex.toLatin1(), keyText.toUtf8()));
}

namespace {
QString CounterValue(const IniFile& ini, const QString& kind, const QString& dataKey)
{
    const QString section = EncipherString(QStringLiteral("ContaUnitaCreate"), dataKey);
    const QString key = EncipherString(kind, dataKey);
    // A missing counter defaults to an enciphered "0", so it reads back as 0.
    const QString stored = ini.ReadString(section, key, EncipherString(QStringLiteral("0"), dataKey));
    try {
        return DecipherString(stored, dataKey);
    } catch (const ConversionError&) {
        // A stored value that is not valid hex gives an empty text in place of a number.
        return {};
    }
}
} // namespace

void IncrementUsageCounter(const ProgramContext& ctx, const QString& kind)
{
    const QString& dataKey = ctx.keys.dataKey;
    ProgramSettings settings(ctx.appDir);
    IniFile& ini = settings.Ini();
    // The new count is enciphered in full before it is written, so the ini never holds the plain
    // number.
    const int count = SafeStrToInt(CounterValue(ini, kind, dataKey)) + 1;
    ini.WriteString(EncipherString(QStringLiteral("ContaUnitaCreate"), dataKey), EncipherString(kind, dataKey),
                    EncipherString(QString::number(count), dataKey));
}

int ReadUsageCounter(const ProgramContext& ctx, const QString& kind)
{
    const ProgramSettings settings(ctx.appDir);
    return SafeStrToInt(CounterValue(settings.Ini(), kind, ctx.keys.dataKey));
}
