#pragma once
#include <QByteArray>
#include <QString>
#include <stdexcept>

struct ProgramContext;

// Raised when a cipher text holds a pair of characters that is not hexadecimal.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// AES-128 block by block (ECB) over space-padded 16-byte pieces, written as
// uppercase hexadecimal. The key is the first 16 bytes of the key text,
// padded with spaces. Texts are handled as their UTF-8 bytes.
QByteArray EncipherBytes(const QByteArray& plain, const QByteArray& keyText);
QByteArray DecipherBytes(const QByteArray& cipherHex, const QByteArray& keyText);

QString EncipherString(const QString& text, const QString& keyText);
// Throws ConversionError on a pair that is not hexadecimal.
QString DecipherString(const QString& cipherHex, const QString& keyText);

// Adds one to the enciphered build counter of that kind ("USB" or "ISO") in
// CFG/VELKO.ini.
void IncrementUsageCounter(const ProgramContext& ctx, const QString& kind);
// The counter's current value (0 when absent); used by tests and the update exchange.
int ReadUsageCounter(const ProgramContext& ctx, const QString& kind);
