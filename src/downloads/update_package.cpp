#include "downloads/update_package.h"

#include "core/archive.h"
#include "core/file_primitives.h"
#include "core/ini.h"
#include "core/keys.h"
#include "core/logs.h"
#include "core/process.h"
#include "core/run_mark.h"
#include "core/tools.h"
#include "core/utils.h"
#include "downloads/update_messages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <openssl/evp.h>

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

QString SevenZipOf(const ProgramContext& ctx)
{
    return ctx.sevenZip.isEmpty() ? SevenZipPath(ctx.appDir) : ctx.sevenZip;
}

// The catalogs the program ships; a package may replace these and no other
// file of CFG (never keys.ini, VELKO.ini or the user's own lists).
const QStringList& ShippedCatalogs()
{
    static const QStringList names{"QEB.xml",     "QEB_AVR.xml", "QEB_UTI.xml", "QEB_LNX.xml",
                                   "QEB_WIN.xml", "QEB_EXT.xml", "QEB_DER.xml", "QEB_SOF.xml"};
    return names;
}

bool IsCfgFile(const QString& name) { return ShippedCatalogs().contains(name) || name == QLatin1String("license.txt"); }

// The payload takes data only: menus, messages, templates, pictures, fonts, texts.
bool IsPayloadData(const QString& name)
{
    static const QStringList kinds{".lst", ".cfg", ".msg", ".cod", ".png", ".pf2", ".txt"};
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 && kinds.contains(name.mid(dot).toLower());
}

// A program, whatever its name says: an ELF or a PE image.
bool LooksExecutable(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    return head.startsWith("\x7f"
                           "ELF") ||
           head.startsWith("MZ");
}

QStringList ReadLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QString()};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString Crlf(QString text)
{
    static const QRegularExpression crlf(QStringLiteral("@crlf"), QRegularExpression::CaseInsensitiveOption);
    return text.replace(crlf, QStringLiteral("\n"));
}

struct Member {
    QString path;
    bool folder = false;
    bool link = false;    // a symbolic or hard link
    bool special = false; // a FIFO, device or socket
};

// A Unix mode's type letter as 7z prints it ("drwxr-xr-x", "lrwxrwxrwx");
// Windows attribute letters alone ("A", "D") say nothing of it.
void ReadModeType(const QString& mode, Member& m)
{
    static const QRegularExpression unixMode(QStringLiteral("^[-a-z][-rwxsStT]{9}$"));
    if (!unixMode.match(mode).hasMatch())
        return;
    const QChar type = mode[0];
    if (type == 'l')
        m.link = true;
    else if (type == 'd')
        m.folder = true;
    else if (type != '-')
        m.special = true;
}

// The members of an archive from "7z l -slt". False when 7z cannot open it.
// A zip or 7z archive gives a member's kind in its Unix mode after the
// Windows attributes ("Attributes = D drwxr-xr-x"); a tar in "Mode" and in
// the targets of "Symbolic Link" and "Hard Link".
bool ListMembers(const ProgramContext& ctx, const QString& archive, QList<Member>& members, QString* why)
{
    const ToolResult r = RunTool(SevenZipOf(ctx), {QStringLiteral("l"), QStringLiteral("-slt"), archive});
    if (!r.started || r.exitCode != 0) {
        if (why)
            *why = QString::fromLocal8Bit(r.output).trimmed().split('\n').last();
        return false;
    }
    bool inList = false;
    for (const QString& raw : QString::fromUtf8(r.output).split('\n')) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("----------")) {
            inList = true;
            continue;
        }
        if (!inList)
            continue;
        if (line.startsWith(QLatin1String("Path = "))) {
            members << Member{raw.mid(raw.indexOf(QLatin1String("Path = ")) + 7)};
            continue;
        }
        if (members.isEmpty())
            continue;
        Member& m = members.last();
        const QString value = line.section(QLatin1String(" = "), 1);
        if (line.startsWith(QLatin1String("Folder = "))) {
            m.folder = m.folder || value == QLatin1String("+");
        } else if (line.startsWith(QLatin1String("Attributes = "))) {
            const QStringList words = value.split(' ', Qt::SkipEmptyParts);
            if (words.value(0).startsWith('D'))
                m.folder = true;
            if (!words.isEmpty())
                ReadModeType(words.last(), m);
        } else if (line.startsWith(QLatin1String("Mode = "))) {
            ReadModeType(value, m);
        } else if (line.startsWith(QLatin1String("Symbolic Link = ")) ||
                   line.startsWith(QLatin1String("Hard Link = ")) || line.startsWith(QLatin1String("Link = "))) {
            m.link = m.link || !value.isEmpty();
        }
    }
    return true;
}

// A member that would land outside the folder it is unpacked into.
bool UnsafePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.startsWith('\\') || path.contains(':'))
        return true;
    for (const QString& part : QString(path).replace('\\', '/').split('/'))
        if (part == QLatin1String(".."))
            return true;
    return false;
}

// The first member, folders included, that makes an archive unsafe to
// unpack at all, and why (for the day log); nothing when every member is a
// plain file or folder below the folder it is unpacked into. 7z keeps such
// members inside the target today; the program does not rely on that.
std::optional<QPair<QString, QString>> FirstUnsafeMember(const QList<Member>& members)
{
    for (const Member& m : members) {
        if (m.link)
            return qMakePair(m.path, QStringLiteral("a link"));
        if (m.special)
            return qMakePair(m.path, QStringLiteral("no plain file or folder"));
        if (UnsafePath(m.path))
            return qMakePair(m.path, QStringLiteral("absolute or holding \"..\""));
    }
    return std::nullopt;
}

// The first entry below the folder open as dirFd (named from rel) that is no
// plain file or folder. Each is looked at with fstatat without following
// links and each folder is entered through a handle opened from its parent
// with O_NOFOLLOW, so the walk never leaves the folder, whatever the entries
// are. What cannot be looked at or entered counts as unsafe.
std::optional<QPair<QString, QString>> FirstNonPlainEntryIn(int dirFd, const QString& rel)
{
    const std::optional<QList<QByteArray>> names = NamesInFolder(dirFd);
    if (!names)
        return qMakePair(rel, QStringLiteral("a folder that cannot be read"));
    for (const QByteArray& name : *names) {
        const QString path = rel.isEmpty() ? QFile::decodeName(name) : rel + "/" + QFile::decodeName(name);
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return qMakePair(path, QStringLiteral("an entry that cannot be looked at"));
        // A second name of a file is a link as well: it may be one outside.
        if (S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1))
            return qMakePair(path, QStringLiteral("a link"));
        if (S_ISDIR(st.st_mode)) {
            const UniqueFd sub = OpenFolderAt(dirFd, name);
            if (!sub.Valid())
                return qMakePair(path, QStringLiteral("a folder that cannot be read"));
            if (auto found = FirstNonPlainEntryIn(sub.Get(), path))
                return found;
        } else if (!S_ISREG(st.st_mode)) {
            return qMakePair(path, QStringLiteral("no plain file or folder"));
        }
    }
    return std::nullopt;
}

// What an archive was unpacked into, looked at before anything of it is
// used: the listing does not show every link (a zip made on a FAT host may
// carry one that 7z lists as a file and unpacks as a link), so what 7z made
// is what counts. The first entry, named relative to folder, that is a link,
// a device, a FIFO or a socket, and why; nothing when all are plain.
std::optional<QPair<QString, QString>> FirstNonPlainEntry(const QString& folder)
{
    const UniqueFd fd = OpenFolder(folder, O_NOFOLLOW);
    if (!fd.Valid())
        return qMakePair(QString(), QStringLiteral("a folder that cannot be read"));
    return FirstNonPlainEntryIn(fd.Get(), QString());
}

// A refused package's private folder goes at once, through folder handles.
void DropStaging(std::shared_ptr<QTemporaryDir>& staging)
{
    staging->setAutoRemove(false);
    RemoveTreeNoLinks(staging->path());
    staging.reset();
}

UpdateStep Refusal(const QString& member, const ResString& why)
{
    UpdateStep s;
    s.kind = UpdateStep::Kind::Refused;
    s.what = member + ": " + Say(why);
    return s;
}

UpdateStep Install(const QString& source, const QString& member, const QString& target, bool payload = false)
{
    if (LooksExecutable(source))
        return Refusal(member, rsupdnoprogram);
    UpdateStep s;
    s.kind = UpdateStep::Kind::Install;
    s.source = source;
    s.target = target;
    s.payload = payload;
    return s;
}

QFileInfoList Entries(const QString& dir, QDir::Filters filters)
{
    return QDir(dir).entryInfoList(filters | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A package folder: what lies directly in it, then its CFG, languages and
// VELKO_1 folders.
void PlanPackageFolder(const QString& dir, QList<UpdateStep>& steps)
{
    const QString top = QFileInfo(dir).fileName();
    for (const QFileInfo& f : Entries(dir, QDir::Files)) {
        const QString name = f.fileName();
        const QString member = top + "/" + name;
        if (name == QLatin1String("license.txt")) {
            steps << Install(f.filePath(), member, QStringLiteral("CFG/license.txt"));
        } else if (name.endsWith(QLatin1String(".ini"))) {
            UpdateStep s;
            s.kind = UpdateStep::Kind::Notice;
            s.notice = ReadUpdateNotice(f.filePath());
            steps << s;
        } else if (name.endsWith(QLatin1String(".xml"))) {
            // dropped unread
        } else if (name.endsWith(QLatin1String(".inc"))) {
            UpdateStep s;
            s.kind = UpdateStep::Kind::ReportText;
            s.lines = ReadLines(f.filePath());
            steps << s;
        } else {
            steps << Refusal(member, rsupdnotprogramfolder);
        }
    }
    for (const QFileInfo& f : Entries(dir + "/CFG", QDir::Files)) {
        const QString member = top + "/CFG/" + f.fileName();
        steps << (IsCfgFile(f.fileName()) ? Install(f.filePath(), member, "CFG/" + f.fileName())
                                          : Refusal(member, rsupdnotcatalog));
    }
    for (const QFileInfo& f : Entries(dir + "/languages", QDir::Files)) {
        const QString member = top + "/languages/" + f.fileName();
        steps << (f.fileName().endsWith(QLatin1String(".po"))
                      ? Install(f.filePath(), member, "languages/" + f.fileName())
                      : Refusal(member, rsupdnottranslation));
    }
    const QString payload = dir + "/VELKO_1";
    QStringList files;
    QDirIterator it(payload, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(payload).relativeFilePath(it.next());
    files.sort();
    for (const QString& rel : files) {
        if (rel.startsWith(QLatin1String("languages/")))
            continue;
        const QString member = top + "/VELKO_1/" + rel;
        steps << (IsPayloadData(rel) ? Install(payload + "/" + rel, member, rel, true)
                                     : Refusal(member, rsupdonlydata));
    }
}

} // namespace

QByteArray UpdatePublicKey(const QString& appDir)
{
    const QString hex = ReadFixedKey(QStringLiteral("UpdatePublicKey"), KeysFilePath(appDir)).trimmed();
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hexDigits.match(hex).hasMatch())
        return {};
    return QByteArray::fromHex(hex.toLatin1());
}

bool VerifyEd25519(const QByteArray& data, const QByteArray& signatureIn, const QByteArray& publicKey)
{
    QByteArray signature = signatureIn;
    if (signature.size() != 64)
        signature = QByteArray::fromBase64(signatureIn.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (publicKey.size() != 32 || signature.size() != 64)
        return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
    if (!key)
        return false;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = md && EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                                     reinterpret_cast<const unsigned char*>(data.constData()),
                                     size_t(data.size())) == 1;
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(key);
    return ok;
}

UpdateNotice ReadUpdateNotice(const QString& iniPath)
{
    const IniFile ini(iniPath);
    UpdateNotice n;
    n.showMessage = Crlf(ini.ReadString(QStringLiteral("ShowMessage"), QStringLiteral("ShowMessage")));
    n.info = Crlf(ini.ReadString(QStringLiteral("MessageDlg"), QStringLiteral("Info")));
    n.error = Crlf(ini.ReadString(QStringLiteral("MessageDlg"), QStringLiteral("Error")));
    n.warning = Crlf(ini.ReadString(QStringLiteral("MessageDlg"), QStringLiteral("Warning")));
    n.confirmation = Crlf(ini.ReadString(QStringLiteral("MessageDlg"), QStringLiteral("Confirmation")));
    n.confirmationSiNo = Crlf(ini.ReadString(QStringLiteral("MessageDlg"), QStringLiteral("ConfirmationSiNo")));
    for (int i = 0; i < 4; ++i)
        n.panels[i] = ini.ReadString(QStringLiteral("StatusBarPanels"), QString::number(i));
    n.reportLine = ini.ReadString(QStringLiteral("ReportEdit"), QStringLiteral("ReportEdit"));
    return n;
}

UpdatePlan PrepareUpdate(const ProgramContext& ctx, const QString& packagePath, const QString& signaturePath)
{
    UpdatePlan plan;
    const QByteArray key = UpdatePublicKey(ctx.appDir);
    if (key.isEmpty()) {
        plan.verdict = UpdateVerdict::NoKey;
        return plan;
    }
    QFile sig(signaturePath);
    if (!sig.open(QIODevice::ReadOnly)) {
        plan.verdict = UpdateVerdict::NoSignature;
        return plan;
    }
    QFile package(packagePath);
    if (!package.open(QIODevice::ReadOnly) || !VerifyEd25519(package.readAll(), sig.readAll(), key)) {
        plan.verdict = UpdateVerdict::BadSignature;
        return plan;
    }
    package.close();
    LogLine(QStringLiteral("Files update are correct"));

    QList<Member> members;
    if (!ListMembers(ctx, packagePath, members, &plan.detail)) {
        plan.verdict = UpdateVerdict::NotAnArchive;
        return plan;
    }
    if (const auto unsafe = FirstUnsafeMember(members)) {
        LogLine("Update package " + packagePath + " refused: its member " + unsafe->first + " is " + unsafe->second);
        plan.verdict = UpdateVerdict::UnsafeMember;
        plan.detail = unsafe->first;
        return plan;
    }
    for (const Member& m : members)
        if (QFileInfo(m.path).fileName() == ReloadMarkerName)
            plan.reloadCatalogs = true;

    // Unpacked whole into a private folder; its steps read from there once
    // every entry proved a plain file or folder, and a refusal removes it.
    plan.staging = std::make_shared<QTemporaryDir>(QDir::tempPath() + "/velko-update-XXXXXX");
    const QString root = plan.staging->path() + "/package";
    const ToolResult x = RunTool(SevenZipOf(ctx),
                                 {QStringLiteral("x"), packagePath, QStringLiteral("-y"), "-o" + root});
    if (const auto unsafe = FirstNonPlainEntry(plan.staging->path())) {
        const QString member = unsafe->first.startsWith(QLatin1String("package/")) ? unsafe->first.mid(8)
                                                                                   : unsafe->first;
        LogLine("Update package " + packagePath + " refused: its member " + member + " unpacked as " + unsafe->second);
        plan.verdict = UpdateVerdict::UnsafeMember;
        plan.detail = member;
        DropStaging(plan.staging);
        return plan;
    }
    if (!x.started || x.exitCode != 0) {
        plan.verdict = UpdateVerdict::NotUnpacked;
        plan.why = x.started ? Said(SevenZipWords(x.output)) : Say(rs7znotstarted);
        DropStaging(plan.staging);
        return plan;
    }

    // Members outside the package folders first, as they land before the
    // folders are installed.
    for (const QFileInfo& f : Entries(root, QDir::Files)) {
        const QString name = f.fileName();
        if (name == ReloadMarkerName || name.endsWith(QLatin1String(".inc")))
            continue;
        plan.steps << (IsCfgFile(name) ? Install(f.filePath(), name, "CFG/" + name)
                                       : Refusal(name, rsupdnotreplaceable));
    }
    for (const QFileInfo& d : Entries(root, QDir::Dirs)) {
        const QString name = d.fileName();
        if (name == QLatin1String("Credits")) {
            for (const QFileInfo& f : Entries(d.filePath(), QDir::Files)) {
                const QString member = "Credits/" + f.fileName();
                plan.steps << (f.fileName() == QLatin1String("credits.txt")
                                   ? Install(f.filePath(), member, "CFG/" + member)
                                   : Refusal(member, rsupdnotreplaceable));
            }
        } else if (name == QLatin1String("regole")) {
            // dropped unread
        } else if (name.contains(QLatin1String("regole"), Qt::CaseInsensitive)) {
            PlanPackageFolder(d.filePath(), plan.steps);
        } else {
            plan.steps << Refusal(name + "/", rsupdnotfillable);
        }
    }
    plan.verdict = UpdateVerdict::Ready;
    return plan;
}

UpdateOutcome ApplyUpdate(const ProgramContext& ctx, const QList<UpdateStep>& steps)
{
    UpdateOutcome out;
    QString payloadRoot;
    QStringList payloadMembers;
    QTemporaryDir payloadStage(QDir::tempPath() + "/velko-payload-XXXXXX");
    for (const UpdateStep& s : steps) {
        if (s.kind != UpdateStep::Kind::Install)
            continue;
        QFile in(s.source);
        const bool read = in.open(QIODevice::ReadOnly);
        const QByteArray data = read ? in.readAll() : QByteArray();
        if (s.payload) {
            // Several package folders may each bring payload members: one tree, one rebuild.
            const QString staged = payloadStage.path() + "/" + s.target;
            QDir().mkpath(QFileInfo(staged).path());
            if (read && SaveFileAtomic(staged, data) && !payloadMembers.contains(s.target))
                payloadMembers << s.target;
            continue;
        }
        const QString target = ctx.appDir + "/" + s.target;
        QDir().mkpath(QFileInfo(target).path());
        QString error;
        if (read && SaveFileAtomic(target, data, &error)) {
            out.installed << s.target;
        } else {
            LogLine("Update file not written: " + s.target + " " + error);
            out.failed << s.target;
            if (s.target.startsWith(QLatin1String("CFG/QEB")))
                out.catalogFailed = true;
        }
    }
    if (!payloadMembers.isEmpty()) {
        out.payloadRebuilt = RebuildPayload(ctx, payloadStage.path(), payloadMembers, &out.payloadError);
        if (out.payloadRebuilt)
            for (const QString& m : payloadMembers)
                out.installed << "VELKO_1/" + m;
        else
            for (const QString& m : payloadMembers)
                out.failed << "VELKO_1/" + m;
    }
    return out;
}

bool RebuildPayload(const ProgramContext& ctx, const QString& root, const QStringList& members, Said* why)
{
    const QString payload = ctx.appDir + "/VELKO_1";
    // The copy is rebuilt in a private folder of the program folder (7z
    // updates an archive through a temp file of its own beside it); the
    // folder's name carries the run's token beside the run's record, so the
    // next start removes what a kill left.
    const runmark::FolderRecord record(ctx.appDir);
    const PrivateFolder folder(runmark::NameBeside(payload + ".rebuild", QStringLiteral("XXXXXX")), &record);
    const QString work = folder.path() + "/VELKO_1.7z";
    auto fail = [&](const Said& text) {
        LogLine("Payload kept as it was: " + text.english);
        if (why)
            *why = text;
        return false;
    };
    if (record.Refused())
        return fail(record.Failure());
    if (!folder.isValid())
        return fail(Say(rspayloadnofolder));
    // The payload is copied as it was before (through a link standing there).
    if (QFileInfo::exists(payload) && !CopyFileWhole(QFileInfo(payload).canonicalFilePath(), work))
        return fail(Say(rspayloadnocopy));
    for (const QString& m : members)
        LogLine(payload + " <- " + m);
    // Relative names, run in the staged tree: the members keep their folders.
    QStringList args{QStringLiteral("a"), work, QStringLiteral("-y"), QStringLiteral("--")};
    args << members;
    const ToolResult a = RunTool(SevenZipOf(ctx), args, true, root);
    if (!a.started || a.exitCode != 0)
        return fail(Said("7z: " + QString::fromLocal8Bit(a.output).trimmed().split('\n').last()));
    if (!TestArchive(ctx, work))
        return fail(Say(rspayloadbadtest));
    if (std::rename(QFile::encodeName(work).constData(), QFile::encodeName(payload).constData()) != 0)
        return fail(Say(rspayloadnotreplaced));
    return true;
}

QList<ServerReplyAction> ReadServerTextReply(const QStringList& lines)
{
    QList<ServerReplyAction> actions;
    auto has = [](const QString& line, const char* marker) {
        return line.contains(QLatin1String(marker), Qt::CaseInsensitive);
    };
    for (QString line : lines) {
        for (const char* marker : {"velkoerrore", "velkoshowmessage"}) {
            if (has(line, marker)) {
                line.remove(QLatin1String(marker));
                actions << ServerReplyAction{ServerReplyAction::Kind::Message, Crlf(line)};
            }
        }
        if (has(line, "velkoreportedit")) {
            line.remove(QLatin1String("velkoreportedit"), Qt::CaseInsensitive);
            actions << ServerReplyAction{ServerReplyAction::Kind::Report, Crlf(line)};
        }
        if (has(line, "velkostatusbar")) {
            line.remove(QLatin1String("velkostatusbar"), Qt::CaseInsensitive);
            actions << ServerReplyAction{ServerReplyAction::Kind::StatusBar, line};
        }
        if (has(line, "nessun aggiornamento") || has(line, "nessun software VELKO_1 da aggiornare"))
            actions << ServerReplyAction{ServerReplyAction::Kind::NoUpdate, QString()};
    }
    return actions;
}

ExchangeReply UnpackExchangeReply(const ProgramContext& ctx, const QString& replyPath, const QString& dir)
{
    ExchangeReply reply;
    QList<Member> members;
    QFile head(replyPath);
    // A zip starts "PK"; anything else is the service's text answer.
    if (!head.open(QIODevice::ReadOnly) || !head.read(2).startsWith("PK"))
        return reply;
    head.close();
    reply.archive = true;
    QString notListed;
    if (!ListMembers(ctx, replyPath, members, &notListed)) {
        reply.why = Say(rsreplynotarchive, "%s", {Said(notListed)});
        return reply;
    }
    // Refused whole before anything is unpacked.
    if (const auto unsafe = FirstUnsafeMember(members)) {
        LogLine("Update reply " + replyPath + " refused: its member " + unsafe->first + " is " + unsafe->second);
        reply.unsafe = unsafe->first;
        reply.why = Say(rsupdateunsafe, "%s", {reply.unsafe});
        return reply;
    }
    QStringList files;
    for (const Member& m : members)
        if (!m.folder)
            files << m.path;
    files.sort();
    const bool pair = files.size() == 2 && !files[0].contains('/') && files[1] == files[0] + ".sig";
    if (!pair) {
        reply.why = Say(rsreplynotpackage);
        return reply;
    }
    // Unpacked whole into a private folder and looked at there: only then do
    // the package and its signature move to their places in dir. A refused
    // reply leaves nothing behind.
    const PrivateFolder made(dir + "/unpack-XXXXXX");
    if (!made.isValid()) {
        reply.why = Say(rsreplyunpacked);
        return reply;
    }
    // Gone at every end, through folder handles: only an accepted pair leaves it.
    const QString unpacked = made.path();
    const ToolResult x = RunTool(SevenZipOf(ctx),
                                 {QStringLiteral("x"), replyPath, QStringLiteral("-y"), "-o" + unpacked});
    if (const auto unsafe = FirstNonPlainEntry(unpacked)) {
        LogLine("Update reply " + replyPath + " refused: its member " + unsafe->first + " unpacked as " +
                unsafe->second);
        reply.unsafe = unsafe->first;
        reply.why = Say(rsupdateunsafe, "%s", {reply.unsafe});
        return reply;
    }
    const auto plainFile = [&](const QString& name) {
        struct stat st {};
        return ::lstat(QFile::encodeName(unpacked + "/" + name).constData(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (!x.started) {
        reply.why = Say(rsreplyunpackedwhy, "%s", {Say(rs7znotstarted)});
        return reply;
    }
    if (x.exitCode != 0) {
        reply.why = Say(rsreplyunpackedwhy, "%s", {SevenZipWords(x.output)});
        return reply;
    }
    if (!plainFile(files[0]) || !plainFile(files[1])) {
        reply.why = Say(rsreplyunpacked);
        return reply;
    }
    for (const QString& name : files) {
        if (std::rename(QFile::encodeName(unpacked + "/" + name).constData(),
                        QFile::encodeName(dir + "/" + name).constData()) != 0) {
            const int err = errno;
            QFile::remove(dir + "/" + files[0]);
            reply.why = Say(rsreplyunpackedwhy, "%s", {SystemError(err)});
            return reply;
        }
    }
    reply.package = dir + "/" + files[0];
    reply.signature = dir + "/" + files[1];
    return reply;
}
