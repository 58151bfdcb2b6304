#pragma once
#include <QString>
#include <QStringList>
#include <QSet>
#include <QChar>

// Reads a whole 32-bit number (blanks, sign, "$"/"x"/"0x"/"%"/"&" prefixes);
// -1 when the text does not read completely.
int SafeStrToInt(const QString& text);
bool ReadWholeNumber(const QString& text, qint64& value, qint64 min = INT32_MIN, qint64 max = INT32_MAX);
bool IsDigitString(const QString& text);
int IndexOfText(const QString& text, const QStringList& list);

QString FormatSize(double bytes);
// Throws ConversionError when the number does not read, std::out_of_range
// when the text holds no word.
qint64 ParseSize(const QString& text);
QString FormatSeconds(int seconds);
QString IsoDateToShort(const QString& date);
// Throws ConversionError when a catalog date does not read.
QString LastCatalogDate();
QString SpinnerText();

// Whether a (translated) format text still holds exactly the expected
// placeholders; a mismatch writes "Error format line " + text to the day log.
bool FormatMatches(const QString& format, const QString& expected);

QStringList SplitAtCrlf(const QString& text);
QStringList SplitFields(const QString& text, const QSet<QChar>& separators, const QSet<QChar>& blanks);
QString CapitalizeWords(const QString& text);

// Wildcard match of a file name ('*', '?'); "*.*" matches every name.
bool MatchFileMask(const QString& name, const QString& mask);
int CountFiles(const QString& folder, const QString& mask);
void FindFiles(QStringList& list, const QString& folder, const QString& mask, bool recurse);
void ListSubfolders(const QString& folder, QStringList& list);
QString RenameToOld(const QString& folder, const QString& name);
bool FileInUseByLsof(const QString& path);
QString DecodeHexNot(const QString& text);
