#pragma once
#include <QTemporaryFile>
#include <QString>
#include <QStringList>
#include <QSet>
#include <QChar>
#include <initializer_list>
#include <optional>

struct CatalogDates;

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
// The newest of the AVR, UTI, LNX and DER catalog dates (2015-01-01 12.00
// when none is known). Throws ConversionError when a catalog date does not read.
QString LastCatalogDate(const CatalogDates& dates);

// Busy animation of the job timer: each Next() gives the following frame.
struct Spinner {
    int level = 0;
    int phase = 0;
    QString Next();
};

// Whether a (translated) format text still holds exactly the expected
// placeholders; a mismatch writes "Error format line " + text to the day log.
bool FormatMatches(const QString& format, const QString& expected);

QStringList SplitAtCrlf(const QString& text);
QStringList SplitFields(const QString& text, const QSet<QChar>& separators, const QSet<QChar>& blanks);
// The two lists joined by "|" the program reads. They differ in quotes:
// - a rule value (catalog rules, menu rules, DirEstrazione): a quoted stretch
//   keeps its "|" (SplitFields with "|" and blank " ");
// - a path list ([Extra] personal_files and personal_folders, written by the
//   Extra menu editor, which never quotes): cut at every "|", a quote is an
//   ordinary character of a file name, so an apostrophe never swallows the
//   paths after it.
// Both skip blanks at the start of a piece and drop empty pieces.
QStringList SplitRuleValue(const QString& value);
QStringList SplitPathList(const QString& value);

// Every occurrence of what, compared without letter case, replaced by with.
// An empty what leaves the text alone (Qt would put with between every
// two characters).
QString ReplaceAllNoCase(QString text, const QString& what, const QString& with);
// A placeholder of a catalog or menu value ("DirEstrazione", "NomeSoftware",
// ...) and the text that takes its place.
struct Placeholder {
    QString name;
    QString value;
};
// Each placeholder in turn, in the order given, replaced wherever it stands
// (ReplaceAllNoCase): a later one also sees what an earlier one put in.
QString FillPlaceholders(QString text, std::initializer_list<Placeholder> table);
QString CapitalizeWords(const QString& text);

// Wildcard match of a file name ('*', '?'); "*.*" matches every name.
bool MatchFileMask(const QString& name, const QString& mask);
int CountFiles(const QString& folder, const QString& mask);
void FindFiles(QStringList& list, const QString& folder, const QString& mask, bool recurse);
// Files below a folder (files of a folder before those of its subfolders,
// names sorted, hidden ones included), never following symlinks: symlinked
// files and folders are left out, so a copy never reaches what a link inside
// an ISO points at.
QStringList ListFilesNoLinks(const QString& folder);
// The folders below a folder that a copy of ListFilesNoLinks would not make:
// those holding no file and no folder (links left out as above), sorted.
QStringList ListEmptyFoldersNoLinks(const QString& folder);
void ListSubfolders(const QString& folder, QStringList& list);
// Moves name in the folder of folderFd aside to name.old, or name(2).old,
// name(3).old ... when taken (never onto anything, a dangling link
// included), every name relative to that handle; the path it chose (folder:
// the folder's path, for the log and the answer).
QString RenameToOldAt(int folderFd, const QString& folder, const QString& name);
// Whether anything stands under the path, a dangling link included.
bool PathTaken(const QString& path);
bool FileInUseByLsof(const QString& path);
QString DecodeHexNot(const QString& text);

class QFileDevice;

// Why a file operation failed, in the system's words ("No space left on
// device"): Qt forgets the reason once a buffered write fails or a save is
// cancelled and says "Unknown error"; then the errno taken right after the
// failing call (savedErrno) speaks instead. An errno's words are the C
// library's English, whatever the window's language (Qt says some of them
// in it): the reason goes to the logs too.
QString FileFailureReason(const QFileDevice& file, int savedErrno);

// What an unprivileged writer may still put on the file system holding
// path (statvfs, without a look at the mount table); nothing when it cannot
// be asked.
std::optional<qint64> BytesAvailable(const QString& path);
