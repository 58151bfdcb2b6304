#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Small INI file: case-insensitive section and key names, values kept verbatim
// (no escaping, no splitting at commas), order of sections and keys kept,
// comments kept. Every write is saved at once through a temporary file and a
// rename, so a failed write never loses the old file; on the window's thread
// the save is handed to the writer thread (write_behind.h), and a file read
// meanwhile is read as that save left it.
class IniFile {
public:
    explicit IniFile(const QString& path);

    const QString& FileName() const { return path_; }

    QString ReadString(const QString& section, const QString& key, const QString& def = {}) const;
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // "1"/"0": true exactly when the first character is "1".
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;
    QStringList ReadSection(const QString& section) const; // key names
    QList<QPair<QString, QString>> ReadSectionValues(const QString& section) const;
    bool EraseSection(const QString& section);
    bool DeleteKey(const QString& section, const QString& key);

    // Batch several writes into one save (saved when the guard ends).
    void BeginUpdate() { ++batch_; }
    bool EndUpdate();

    // Saves still go through a temp file and a rename, but without waiting
    // for the disk: for a file on a drive whose file system the build writes
    // out once at its end, and for a scratch file that is removed again.
    void SetSyncOnSave(bool on) { syncOnSave_ = on; }
    // Saves go beneath root (a folder the file's path lies below: a drive,
    // the staging folder), reached from the root's handle without a link at
    // any step (SaveFileBeneath): a folder on the way swapped for a link
    // fails the save rather than leading it elsewhere.
    void SaveBeneath(const QString& root) { root_ = root; }

    QString LastError() const { return error_; }

private:
    struct Line {
        QString key; // empty for comments and blank lines
        QString value;
        QString raw; // the line as read, for comments
    };
    struct Section {
        QString name; // empty for lines before the first section
        QList<Line> lines;
    };
    Section* find(const QString& section);
    const Section* find(const QString& section) const;
    bool save();

    QString path_;
    QList<Section> sections_;
    int batch_ = 0;
    bool syncOnSave_ = true;
    QString root_;
    QString error_;
};
