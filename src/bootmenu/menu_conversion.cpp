/*
 * Converts boot menus between syslinux/isolinux and GRUB2 text by matching keywords, and writes
 * the result inside the build tree. A rule function splits its value into source and destination,
 * and ConvertMenuFile confines both below the build root, reads the source into lines, hands them
 * to a composer and saves what comes back through MenuFile. Problems go to job.report, and each
 * written file goes to job.laid. The GRUB2 composer first gathers label blocks and then emits
 * them; the syslinux composer streams, holding a kernel's parameters until an initrd line, the
 * next entry or the end writes them.
 */
#include "bootmenu/menu_conversion.h"
#include "core/confine.h"
#include "core/drive_files.h"

#include "bootmenu/syslinux_menu.h"
#include "core/logs.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <memory>

namespace {

const QString DQ = QStringLiteral("\"");

QStringList Words(const QString& line) { return SplitFields(line.trimmed(), {QLatin1Char(' ')}, {QLatin1Char(' ')}); }

// Lowers only A–Z, so keyword tests do not depend on locale; "LABEL" becomes "label" and other
// letters stay as they are.
QString AsciiLower(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= 'A' && c <= 'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

// A drive boots from USB, not from a CD: the first "boot=cdrom" of a line says so.
QString ForTree(QString line, MenuTree tree)
{
    if (tree == MenuTree::Usb) {
        // The match ignores case, so "BOOT=CDROM" is replaced too; 10 is the length of
        // "boot=cdrom", and only its first occurrence changes.
        const qsizetype at = line.indexOf("boot=cdrom", 0, Qt::CaseInsensitive);
        if (at >= 0)
            line.replace(at, 10, "boot=usb");
    }
    return line;
}

QString CollapseBlanks(QString text)
{
    // Each pass halves non-overlapping pairs: four blanks become two and then one, but five become
    // three and then two, so long runs keep more than one blank.
    text.replace("  ", " ");
    text.replace("  ", " ");
    return text;
}

QStringList ReadLines(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    if (!*ok)
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // CRLF endings become LF; the empty piece after a final newline is dropped below. On an open
    // failure *ok is false and the list is empty.
    text.replace("\r\n", "\n");
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool SaveLines(const QString& path, const QStringList& lines, QString* error)
{
    MenuFile f(path);
    f.Lines(lines);
    // The error text is filled only when saving fails.
    if (f.Close())
        return true;
    *error = f.Error();
    return false;
}

void Problem(const ConversionJob& job, const Said& text) { ShowAndLog(job.report, text, job.buildRoot); }

void SourceMissing(const ConversionJob& job, const QString& fullPath)
{
    // Reported only when the localized text formats, once localized and once in English for the
    // log.
    if (const auto text = FormatResStrict(rsmenueurnf, "%s", {fullPath}))
        Problem(job, {*text, FormatEnglish(rsmenueurnf, {fullPath})});
}

// The category a converted GRUB2 menu leads back to.
QString EntryCategory(const Software& entry) { return CatalogFileCategory(entry.CatalogFile); }

QStringList LeadIn(const QString& category)
{
    // One GRUB entry that loads /boot/grub/<key>.cfg of the category; it stands both at the top
    // and at the bottom of a converted menu.
    return {"menuentry " + DQ + category + DQ + " {", "    echo " + DQ + "Loading " + category + " menu..." + DQ,
            "    configfile /boot/grub/" + CategoryKey(category) + ".cfg", "}"};
}

// "menuentry \"  w1 w2\" {" from the words of a label.
QString TitleFrom(const QStringList& words, int from)
{
    // For words ["label","Live","Mode"] and from 1 the result is `menuentry "  Live Mode" {`; the
    // closing quote and brace come only with the last word, so callers pass from < words.size().
    QString t = "menuentry " + DQ + "  ";
    for (int i = from; i < words.size(); ++i)
        t += words[i] + (i + 1 < words.size() ? QString(" ") : DQ + " {");
    return t;
}

QString DirValueFor(const Software& entry, MenuTree tree)
{
    return tree == MenuTree::Iso ? IsoHalf(entry.DirEstrazione) : UsbHalf(entry.DirEstrazione);
}

} // namespace

QString PathBelowRoot(const QString& root, const QString& relative)
{
    // Strictly below the root: a conversion never reads or writes the root itself.
    if (relative.isEmpty())
        return {};
    // An empty relative path and a path that escapes the root both yield an empty string, which
    // callers treat as refused.
    return ConfineBelow(root, DriveRelative(relative), PathKind::StrictlyBelow).value_or(QString());
}

// ---------------------------------------------------------------- isolinux -> GRUB2

QStringList HeuristicGrubMenuLines(const QStringList& source, const Software& entry, MenuTree tree)
{
    using Block = std::shared_ptr<QStringList>;
    // Blocks are shared, so a block that is already in the list still takes lines that arrive
    // after its append line, such as its help text; a label without an append line never reaches
    // the list.
    QList<Block> blocks;
    Block current;
    bool inHelp = false;
    QString help;
    for (const QString& raw : source) {
        const QString line = ForTree(raw, tree);
        const QString lower = line.toLower();
        if (lower.contains("text help")) {
            // The help starts with the word "texthelp", so the emitting loop below finds it as a
            // keyword; each help line is then joined with a blank.
            help = "texthelp";
            inHelp = true;
            continue;
        }
        // The help goes to the current block even when that block was already listed by its append
        // line.
        if (lower.contains("endtext")) {
            inHelp = false;
            if (current)
                current->append(help);
            continue;
        }
        if (inHelp) {
            help += " " + line;
            continue;
        }
        const QStringList w = Words(line);
        if (w.size() < 2)
            continue;
        const QString first = AsciiLower(w[0]);
        if (first == "label") {
            current = std::make_shared<QStringList>(QStringList{line});
        } else if (!current) {
            continue; // lines before the first label belong to no entry
        } else if (first == "menu" && AsciiLower(w[1]) == "label") {
            current->append(line);
        } else if (first == "kernel" || first == "initrd") {
            current->append(line);
        } else if (first == "append") {
            current->append(line);
            blocks.append(current);
        }
    }

    const QString category = EntryCategory(entry);
    QStringList out = LeadIn(category);
    out << "";
    for (int b = 0; b < blocks.size(); ++b) {
        // Each block after the first closes the previous entry's brace first.
        if (b > 0)
            out << "}"
                << "";
        QString title, kernelLine, initrd, blockHelp;
        for (const QString& line : *blocks[b]) {
            const QStringList w = Words(line);
            if (w.size() < 2)
                continue;
            const QString first = AsciiLower(w[0]);
            if (first == "label") {
                title = TitleFrom(w, 1);
            } else if (first == "menu" && AsciiLower(w[1]) == "label") {
                // A bare "menu label" has no words to name the entry; the
                // title of its label line stays, so the block keeps its syntax.
                if (w.size() > 2)
                    title = TitleFrom(w, 2);
            } else if (first == "kernel") {
                kernelLine = "    linux";
                for (int i = 1; i < w.size(); ++i)
                    kernelLine += " " + w[i];
            } else if (first == "initrd") {
                initrd = "    initrd";
                for (int i = 1; i < w.size(); ++i)
                    initrd += " " + w[i];
            } else if (first == "append") {
                // A word holding "initrd" becomes the initrd line: "initrd=/a.gz,/b.img" turns
                // into "    initrd /a.gz /b.img"; every other word extends the linux line.
                for (int i = 1; i < w.size(); ++i) {
                    if (w[i].contains("initrd", Qt::CaseInsensitive)) {
                        QString word = w[i];
                        const qsizetype eq = word.indexOf('=');
                        if (eq >= 0)
                            word[eq] = ' ';
                        // syslinux lists several initrds with commas, GRUB with blanks.
                        word.replace(',', ' ');
                        initrd = "    " + word;
                    } else {
                        kernelLine += " " + w[i];
                    }
                }
            } else if (first == "texthelp") {
                for (int i = 1; i < w.size(); ++i)
                    blockHelp += " " + w[i];
            }
        }
        // Without its own help the entry echoes the catalog's TextHelp.
        out << title << "    echo " + DQ + (blockHelp.isEmpty() ? entry.TextHelp : blockHelp) + DQ << kernelLine
            << initrd;
    }
    // The brace closes the last boot entry; without one it would stand alone
    // and break the whole file for GRUB.
    if (!blocks.isEmpty())
        out << "}"
            << "";
    out << LeadIn(category);
    return out;
}

namespace {

// How a rule lays its converted menu: beside the source as a new file (an
// existing one is kept, its folder made), or over whatever stands there.
enum class Laying { NewFile, Overwrite };

// Both paths confined to the build tree, the source read, what `convert`
// makes of it saved; `rule` names the rule in the log.
bool ConvertMenuFile(const ConversionJob& job, const QString& rule, const QString& source, const QString& destination,
                     Laying laying, const std::function<QStringList(const QStringList&)>& convert)
{
    const QString src = PathBelowRoot(job.buildRoot, source);
    const QString dst = PathBelowRoot(job.buildRoot, destination);
    // An empty source or destination is reported as refused too, which covers rule values missing
    // a field.
    if (src.isEmpty() || dst.isEmpty()) {
        Problem(job, Say(rsmenupathrefused, "%s %s %s", {rule, source, destination}));
        return false;
    }
    // An existing destination is kept and nothing is reported.
    if (laying == Laying::NewFile && QFileInfo::exists(dst))
        return false;
    if (!QFileInfo(src).isFile()) {
        SourceMissing(job, src);
        return false;
    }
    bool ok = false;
    const QStringList lines = ReadLines(src, &ok);
    if (!ok) {
        Problem(job, Say(rsmenuunreadable, "%s %s", {rule, src}));
        return false;
    }
    const QStringList out = convert(lines);
    // Only a new file gets its folder made; an overwrite expects the folder to exist.
    if (laying == Laying::NewFile)
        QDir().mkpath(QFileInfo(dst).absolutePath());
    QString error;
    if (!SaveLines(dst, out, &error)) {
        Problem(job, Say(rsfilehandlingerror, "%s", {error}));
        return false;
    }
    // Told only after a successful save.
    if (job.laid)
        job.laid(dst);
    return true;
}

} // namespace

bool HeuristicGrubMenu(const ConversionJob& job, const Software& entry, const QString& source,
                       const QString& destination)
{
    // The rule name appears in the log lines of problems.
    return ConvertMenuFile(job, QStringLiteral("MenuEuristico"), source, destination, Laying::NewFile,
                           [&](const QStringList& lines) { return HeuristicGrubMenuLines(lines, entry, job.tree); });
}

// ---------------------------------------------------------------- GRUB2 -> syslinux

QStringList ConvertedSyslinuxHeader(const QString& makerAddress)
{
    // The indices rest on SyslinuxCommonHead's order: after the insert, index 5 is its menu title
    // and index 16 its scrollbar comment, so 27 lines become 28; reordering that head shifts these
    // edits.
    QStringList head = SyslinuxCommonHead(QString(), makerAddress);
    // The converted menus say where they come from and carry no version.
    head[0] = "# File built for VELKO Tallimor ( " + makerAddress + " )";
    head.insert(1, "# Euristic Test");
    head[5] = "menu title VELKO Tallimor";
    head.removeAt(16); // no scrollbar comment line in this header
    head << "#";
    return head;
}

QStringList Grub2ToSyslinuxLines(const QStringList& source, const Software& entry, MenuTree tree,
                                 const QString& makerAddress)
{
    QStringList out = ConvertedSyslinuxHeader(makerAddress);
    QString params;             // carries over from line to line
    bool paramsPending = false; // a linux line's parameters not yet written
    auto flushParams = [&] {
        if (paramsPending && !params.isEmpty())
            out << CollapseBlanks(QString("APPEND " + params).replace(" \t ", " ")).replace("//", "/");
        paramsPending = false;
    };
    for (const QString& raw : source) {
        if (raw.isEmpty())
            continue;
        const QString line = ForTree(raw, tree);
        const QStringList w = Words(line);
        if (w.size() < 2)
            continue;
        const QString first = AsciiLower(w[0]);
        // The previous entry's parameters are written before the new label if no initrd line did
        // it.
        if (first == "menuentry") {
            // An entry without initrd line still needs its kernel parameters.
            flushParams();
            QString title = line;
            title.replace("DirEstrazione", DirValueFor(entry, tree));
            // The cuts apply in this order; `menuentry "Live DVD" {` ends as "Live DVD " and gives
            // "label Menu Live DVD ".
            for (const char* cut : {"menuentry =", "$", "\"", "{", "menuentry "})
                title.remove(QString::fromLatin1(cut));
            title = CollapseBlanks(title);
            out << "#\n\rlabel Menu " + title << "Menu label " + title << "MENU INDENT 1";
        } else if (first == "linux" || first == "$linux" || first == "linux16") {
            // A second linux line writes the parameters of the first before replacing them.
            flushParams();
            QString rest = line;
            for (const char* cut : {"$linux ", "linux16 ", "linux "})
                rest.remove(QString::fromLatin1(cut));
            rest = CollapseBlanks(rest);
            const QString kernel = Words(rest).value(0);
            // For "linux /casper/vmlinuz boot=casper quiet" the kernel is "/casper/vmlinuz" and
            // params are " boot=casper quiet"; every occurrence of the kernel text is removed from
            // the rest.
            params = kernel.isEmpty() ? rest : CollapseBlanks(QString(rest).remove(kernel));
            if (params.trimmed().isEmpty())
                params.clear();
            // The added slash makes a path absolute; one that already was gets its "//" collapsed.
            out << QString("kernel /" + kernel).replace("//", "/");
            paramsPending = true;
        } else if (first == "initrd" || first == "$initrd") {
            QString rest = line;
            for (const char* cut : {"$initrd ", "initrd "})
                rest.remove(QString::fromLatin1(cut));
            rest = CollapseBlanks(rest);
            // syslinux separates several initrds with commas, GRUB with blanks.
            const QString files = Words(rest).join(',');
            out << CollapseBlanks("initrd " + files).replace("//", "/");
            // The parameters follow right after the initrd line; they stay in params until the
            // next linux line.
            paramsPending = true;
            flushParams();
        } else if (first == "echo") {
            QString text = line;
            text.remove("echo  ");
            text.remove(DQ);
            out << "TEXT HELP" << CollapseBlanks(text) << "ENDTEXT";
        }
    }
    // Writes the parameters of a last entry that had no initrd line.
    flushParams();
    return out;
}

bool Grub2ToSyslinuxMenu(const ConversionJob& job, const Software& entry, const QString& source,
                         const QString& destination)
{
    return ConvertMenuFile(job, QStringLiteral("MenuGrub2ToSyslinux"), source, destination, Laying::Overwrite,
                           [&](const QStringList& lines) {
                               return Grub2ToSyslinuxLines(lines, entry, job.tree, job.makerAddress);
                           });
}

void HeuristicGrubMenuRule(const ConversionJob& job, const Software& entry, const QString& ruleValue)
{
    // Missing fields give empty strings, which ConvertMenuFile reports as refused paths.
    const QStringList f = SplitRuleValue(ruleValue);
    HeuristicGrubMenu(job, entry, f.value(0), f.value(1));
}

void Grub2ToSyslinuxMenuRule(const ConversionJob& job, const Software& entry, const QString& ruleValue)
{
    const QStringList f = SplitRuleValue(ruleValue);
    Grub2ToSyslinuxMenu(job, entry, f.value(0), f.value(1));
}
