#pragma once
// Someone who may write in the folder a private folder is made in, acting
// at the worst moment with certainty: between the folder's make and the
// open of its name (SetBetweenMakeAndOpenHook), the entry standing at
// another name of the same folder is exchanged with the folder just made
// (renameat2(RENAME_EXCHANGE)), once. As the second local user when one is
// given (a rename in a folder he may write in needs no right on the folders
// renamed), else by this process.
#include "core/file_primitives.h"
#include "second_user.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <atomic>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>

class MakeSwapper {
public:
    // swapIn: the name (in the folder the private folder is made in) of
    // what is put at the private folder's name; prefix: only a private
    // folder whose name starts so is swapped.
    MakeSwapper(const QString& swapIn, const QString& prefix, const SecondUser* as = nullptr)
    {
        swapIn_ = QFile::encodeName(swapIn);
        prefix_ = QFile::encodeName(prefix);
        as_ = as;
        made_.clear();
        swapped_ = false;
        SetBetweenMakeAndOpenHook(&MakeSwapper::Hook);
    }
    ~MakeSwapper() { SetBetweenMakeAndOpenHook(nullptr); }
    MakeSwapper(const MakeSwapper&) = delete;
    MakeSwapper& operator=(const MakeSwapper&) = delete;

    // Whether the exchange was done, and with which name.
    bool Swapped() const { return swapped_; }
    QString MadeName() const { return QFile::decodeName(made_); }

private:
    static void Hook(int dirFd, const char* name)
    {
        if (swapped_ || !QByteArray(name).startsWith(prefix_))
            return;
        const QByteArray from = swapIn_;
        const auto exchange = [dirFd, from, name] {
            return ::renameat2(dirFd, from.constData(), dirFd, name, RENAME_EXCHANGE) == 0;
        };
        swapped_ = as_ ? as_->Run(exchange) : exchange();
        if (swapped_)
            made_ = name;
    }

    static inline QByteArray swapIn_, prefix_, made_;
    static inline const SecondUser* as_ = nullptr;
    static inline std::atomic<bool> swapped_{false};
};

// An entry and all below it as one line, so a test can tell it stands as it
// stood: each name with its type, mode and owner, a file's bytes, a link's
// target.
inline QString EntryStateText(const QString& path)
{
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    if (::lstat(p.constData(), &st) != 0)
        return QStringLiteral("none");
    const QString head = QStringLiteral("%1 %2:").arg(st.st_mode, 0, 8).arg(st.st_uid);
    if (S_ISLNK(st.st_mode))
        return head + "link:" + QFile::symLinkTarget(path);
    if (S_ISREG(st.st_mode))
        return head + "file:" + QString::fromLatin1(QFile::exists(path) ? ReadWholeFile(path) : QByteArray());
    if (!S_ISDIR(st.st_mode))
        return head + "other";
    QString out = head + "dir{";
    for (const QString& e :
         QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out += e + "=" + EntryStateText(path + "/" + e) + ";";
    return out + "}";
}
// The same as a std::string, so a failed comparison prints it as text.
inline std::string EntryState(const QString& path) { return EntryStateText(path).toStdString(); }

// A folder of the user's at path holding 20 photos, of the mode given (the
// holder's set-group-ID bit as given too): its state (EntryState) as made,
// "none" when it could not be made.
inline std::string UsersPhotos(const QString& path, mode_t mode)
{
    for (int i = 0; i < 20; ++i)
        WriteWholeFile(path + QStringLiteral("/%1.jpg").arg(i), "photo");
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0)
        return "none";
    return EntryState(path);
}
