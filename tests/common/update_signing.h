#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <openssl/evp.h>

// An Ed25519 key pair made for one test through OpenSSL's EVP, the way the
// maker signs update packages: the public key as keys.ini holds it (64
// hexadecimal digits) and detached signatures of files.
class TestSigningKey {
public:
    TestSigningKey()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
            EVP_PKEY_keygen(ctx, &key_);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(key_); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    bool ok() const { return key_ != nullptr; }
    QByteArray PublicKey() const
    {
        unsigned char raw[32];
        size_t n = sizeof raw;
        if (!key_ || EVP_PKEY_get_raw_public_key(key_, raw, &n) != 1)
            return {};
        return QByteArray(reinterpret_cast<const char*>(raw), int(n));
    }
    QString PublicKeyHex() const { return QString::fromLatin1(PublicKey().toHex()); }
    QByteArray Sign(const QByteArray& data) const
    {
        unsigned char sig[64];
        size_t n = sizeof sig;
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        const bool ok = md && EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key_) == 1 &&
                        EVP_DigestSign(md, sig, &n, reinterpret_cast<const unsigned char*>(data.constData()),
                                       size_t(data.size())) == 1;
        EVP_MD_CTX_free(md);
        return ok ? QByteArray(reinterpret_cast<const char*>(sig), int(n)) : QByteArray();
    }
    // Writes <file>.sig beside the file.
    bool SignFile(const QString& path) const
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        QFile out(path + ".sig");
        return out.open(QIODevice::WriteOnly) && out.write(Sign(in.readAll())) == 64;
    }

private:
    EVP_PKEY* key_ = nullptr;
};

// A zip made member by member (python's zipfile, so that hostile names
// such as "../x" and links can be made too), its files deflated. A member whose name ends with
// "/" is a folder; links map a member to the target it points at.
struct ZipMember {
    QString name;
    QByteArray data;
    QString linkTarget{}; // not empty: a symbolic link
    // Made as on a FAT host (host byte 0): a link keeps its Unix mode in the
    // attributes, which 7z's listing does not show as a link, yet 7z unpacks
    // it as one.
    bool fatHost = false;
};
inline bool MakeZip(const QString& zipPath, const QList<ZipMember>& members)
{
    QJsonArray list;
    for (const ZipMember& m : members)
        list.append(QJsonObject{{"name", m.name},
                                {"data", QString::fromLatin1(m.data.toBase64())},
                                {"link", m.linkTarget},
                                {"fat", m.fatHost}});
    static const char* script = R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for m in json.load(sys.stdin):
        info = zipfile.ZipInfo(m["name"])
        if m["link"]:
            info.external_attr = 0o120777 << 16
            info.create_system = 0 if m["fat"] else 3
            z.writestr(info, m["link"])
        elif m["name"].endswith("/"):
            info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, b"")
        else:
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, base64.b64decode(m["data"]))
)";
    QFile::remove(zipPath);
    // The members go through standard input: a command-line argument holds
    // no more than 128 KiB.
    QProcess p;
    p.start("python3", {"-c", script, zipPath});
    p.write(QJsonDocument(list).toJson(QJsonDocument::Compact));
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitCode() == 0 && QFile::exists(zipPath);
}
