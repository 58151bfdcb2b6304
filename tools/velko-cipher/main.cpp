// Developer tool: the program's catalogs and templates are kept readable in
// the repository and enciphered by the build with the program's own code.
#include "core/catalog_cipher.h"
#include "core/cipher.h"
#include "core/keys.h"
#include "core/xmlfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

int Usage()
{
    std::fprintf(stderr,
        "usage:\n"
        "  velko-cipher catalog-encipher IN.xml OUT --keys KEYS.ini [--layout L]\n"
        "  velko-cipher catalog-decipher IN OUT.xml --keys KEYS.ini [--layout L]\n"
        "  velko-cipher xml-encipher IN.xml OUT --keys KEYS.ini\n"
        "  velko-cipher xml-decipher IN OUT.xml --keys KEYS.ini\n"
        "  velko-cipher lines-encipher IN OUT --keys KEYS.ini --key-name NAME [--filler]\n"
        "  velko-cipher lines-decipher IN OUT --keys KEYS.ini --key-name NAME [--filler]\n"
        "  velko-cipher string-encipher TEXT --keys KEYS.ini [--key-name NAME]\n"
        "  velko-cipher string-decipher HEX --keys KEYS.ini [--key-name NAME]\n"
        "--key-name is DataKey (default) or a key of section [Keys]. A catalog's\n"
        "enciphered texts are those the program's reader of its file name deciphers\n"
        "(OUT's name for encipher, IN's for decipher); --layout names that reader\n"
        "instead: base, main, useful, endpoints or tools.\n");
    return 2;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString keys, keyName = QStringLiteral("DataKey");
    QString layoutWord;
    bool filler = false;
    QStringList pos;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--keys" && i + 1 < args.size()) keys = args[++i];
        else if (args[i] == "--key-name" && i + 1 < args.size()) keyName = args[++i];
        else if (args[i] == "--layout" && i + 1 < args.size()) layoutWord = args[++i];
        else if (args[i] == "--filler") filler = true;
        else pos << args[i];
    }
    if (pos.isEmpty() || keys.isEmpty())
        return Usage();
    const QString cmd = pos.takeFirst();
    const QString key = keyName == "DataKey" ? BuildDataKey(keys) : ReadFixedKey(keyName, keys);
    if (key.isEmpty()) {
        std::fprintf(stderr, "velko-cipher: key %s not found in %s\n", qPrintable(keyName), qPrintable(keys));
        return 1;
    }
    try {
        if (cmd.startsWith("string-") && pos.size() == 1) {
            const QString out = cmd == "string-encipher" ? EncipherString(pos[0], key) : DecipherString(pos[0], key);
            std::printf("%s\n", out.toUtf8().constData());
            return 0;
        }
        if (pos.size() != 2)
            return Usage();
        const QString in = pos[0], out = pos[1];
        // The file's name in CFG says which reader sees it: the enciphered
        // file's name, the one the program will open.
        CatalogLayout layout = CatalogLayoutOf(QFileInfo(cmd == "catalog-encipher" ? out : in).fileName());
        if (!layoutWord.isEmpty() && !CatalogLayoutFromWord(layoutWord, layout))
            return Usage();
        auto convert = [&](bool encipher) {
            return [&, encipher](const QString& t) { return encipher ? EncipherString(t, key) : DecipherString(t, key); };
        };
        if (cmd == "catalog-encipher" || cmd == "xml-encipher") {
            pugi::xml_document doc;
            QString err;
            if (!ParseXml(ReadFile(in), doc, &err)) {
                std::fprintf(stderr, "velko-cipher: %s: %s\n", qPrintable(in), qPrintable(err));
                return 1;
            }
            if (cmd == "catalog-encipher")
                ConvertCipheredTexts(doc, layout, convert(true));
            SaveCipheredXml(out, WriteXmlDocument(doc), key);
        } else if (cmd == "catalog-decipher" || cmd == "xml-decipher") {
            const QByteArray plain = LoadCipheredXml(in, key);
            pugi::xml_document doc;
            QString err;
            if (!ParseXml(plain, doc, &err)) {
                std::fprintf(stderr, "velko-cipher: %s does not decipher to XML: %s\n", qPrintable(in), qPrintable(err));
                return 1;
            }
            if (cmd == "catalog-decipher")
                ConvertCipheredTexts(doc, layout, convert(false));
            WriteFile(out, WriteXmlDocument(doc));
        } else if (cmd == "lines-encipher" || cmd == "lines-decipher") {
            QList<QByteArray> lines = ReadFile(in).split('\n');
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            QByteArray result;
            for (QByteArray line : lines) {
                if (line.endsWith('\r'))
                    line.chop(1);
                if (cmd == "lines-encipher") {
                    result += EncipherBytes(filler ? "~" + line : line, key.toUtf8()) + '\n';
                } else {
                    QByteArray plain = DecipherBytes(line, key.toUtf8());
                    result += (filler ? plain.mid(1) : plain) + '\n';
                }
            }
            WriteFile(out, result);
        } else {
            return Usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velko-cipher: %s\n", e.what());
        return 1;
    }
    return 0;
}
