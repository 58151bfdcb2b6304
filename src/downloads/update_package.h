#pragma once
#include "core/messages.h"
#include "core/program_context.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryDir;

// Update packages: zip archives of catalogs, texts, translations and payload
// members, applied only when an Ed25519 signature made with the maker's key
// checks out. Everything here runs off the window's thread; the questions
// and messages a package carries come back as steps for the window to show.

// The key packages are checked against: [Keys] UpdatePublicKey of
// CFG/keys.ini, the raw Ed25519 public key as 64 hexadecimal digits. Empty
// when the entry is missing or malformed (then nothing is ever applied).
QByteArray UpdatePublicKey(const QString& appDir);
// Whether signature (the raw 64 bytes, or their base64 text) signs data
// under the raw 32-byte public key.
bool VerifyEd25519(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// An update message file (an INI file): each text empty when not given.
// "@crlf" (any case) is already a line break in the message-box texts.
struct UpdateNotice {
    QString showMessage, info, error, warning, confirmation, confirmationSiNo;
    QString panels[4];
    QString reportLine;
};
UpdateNotice ReadUpdateNotice(const QString& iniPath);

// One thing a package asks for, in the order it is applied.
struct UpdateStep {
    enum class Kind {
        Notice,     // show the message file's texts; a No to its question ends the installation
        ReportText, // the report memo is cleared and receives lines
        Install,    // source (staged) goes to target
        Refused,    // a member that is never installed: what says which and why
    };
    Kind kind = Kind::Refused;
    UpdateNotice notice;
    QStringList lines;
    QString source;
    // Relative to the program folder ("CFG/QEB_AVR.xml", "languages/x.po");
    // for a payload member, its path inside VELKO_1.
    QString target;
    bool payload = false;
    Said what;
};

enum class UpdateVerdict {
    Ready,       // signature good, every member safe: the steps may be applied
    NoKey,       // no UpdatePublicKey configured
    NoSignature, // the ".sig" beside the package is missing
    BadSignature,
    NotAnArchive,
    UnsafeMember, // "..", an absolute path or a link in the listing (nothing is unpacked), or a
                  // link, device or FIFO among what was unpacked (the private folder is removed)
    NotUnpacked,  // listed, but 7z could not unpack it (a full disk): why holds 7z's words
    ReplyRefused, // the update service's reply holds no package to check: why says so
};

struct UpdatePlan {
    UpdateVerdict verdict = UpdateVerdict::NotAnArchive;
    QString detail;              // the offending member, or the file that is no package
    Said why;                    // why it could not be unpacked, or why a reply was refused
    bool reloadCatalogs = false; // the package carries the reload marker
    QList<UpdateStep> steps;
    std::shared_ptr<QTemporaryDir> staging; // the unpacked package the Install steps read from
};

// The member a package carries when its catalogs changed: the window
// reloads them after the import.
inline const QString ReloadMarkerName = QStringLiteral("reload.marker");

// Checks the package against its detached signature, lists it, unpacks it
// into a fresh temporary folder, looks at every entry there (without
// following links) and plans its steps. The package file is only read.
UpdatePlan PrepareUpdate(const ProgramContext& ctx, const QString& packagePath, const QString& signaturePath);

struct UpdateOutcome {
    QStringList installed;      // targets written
    QStringList failed;         // targets that kept their old file
    bool catalogFailed = false; // a catalog in CFG could not be replaced
    bool payloadRebuilt = false;
    Said payloadError; // why the payload kept its old contents
};
// Writes the Install steps (temp file + rename each) and rebuilds the
// payload with the payload members.
UpdateOutcome ApplyUpdate(const ProgramContext& ctx, const QList<UpdateStep>& steps);

// Adds the files members (paths relative to root) to the payload archive
// VELKO_1: a copy is updated with relative member names, tested, and only
// then put in place. False leaves VELKO_1 as it was.
bool RebuildPayload(const ProgramContext& ctx, const QString& root, const QStringList& members, Said* why);

// What a service's text reply asks for, line by line.
struct ServerReplyAction {
    enum class Kind { Message, Report, StatusBar, NoUpdate };
    Kind kind;
    QString text;
};
QList<ServerReplyAction> ReadServerTextReply(const QStringList& lines);

// The update service answers with a zip holding exactly a package and its
// ".sig". Unpacked into dir: archive true and both paths set; a reply that
// is no archive: archive false (a text reply); an archive of anything else:
// archive true, why set (the reason, to follow rsreplyrefused). An archive
// with any member, file or folder, that is absolute, holds ".." or is a link
// is refused whole, unpacked not at all: unsafe names that member. Otherwise
// it is unpacked whole into a private folder inside dir and every entry is
// looked at there: a link, a device or a FIFO (which the listing may not
// show) refuses it the same way, and the private folder is removed; only an
// accepted pair moves into dir.
struct ExchangeReply {
    bool archive = false;
    QString package, signature;
    Said why;
    QString unsafe;
};
ExchangeReply UnpackExchangeReply(const ProgramContext& ctx, const QString& replyPath, const QString& dir);
