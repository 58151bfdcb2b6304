/*
 * Builds the GRUB UEFI menus of a drive or an image. The main menu is assembled from a head and a
 * tail, taken either from a template deciphered line by line or from the built-in lines. Between
 * them goes one line for each category file that holds a bootable entry, and entries can also get
 * menu files of their own. WriteEfiMenu collects entries per category, then calls
 * WriteEfiCategoryMenu, which calls WriteEfiEntryMenu for CreaMenuGRUB2 rules. Every entry body is
 * checked by WhyGrubEntryLeftOut against the roots from EfiRoots, and an entry that fails is
 * reported instead of written. A menu file without a usable entry is still saved but listed in
 * leadsNowhere, and its caller then leaves out the line that would open it; results travel upward
 * through MenuResult::Merge.
 */
#include "bootmenu/grub_menu.h"
#include "core/program_context.h"
#include "core/drive_files.h"

#include "core/cipher.h"
#include "core/file_primitives.h"
#include "core/catalog_readers.h"
#include "core/logs.h"
#include "core/archive.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>

namespace {

// Only rules and drive-record children with one of these two names are read as menu rules.
const QString kPathMenuEFI = QStringLiteral("PathMenuEFI");
const QString kCreaMenuGRUB2 = QStringLiteral("CreaMenuGRUB2");

constexpr ResString rsentrymenurefused{"rsentrymenurefused", "Entry menu outside the drive refused: %s (%s)"};
// Reported when the template file exists but cannot be opened or deciphered. The built-in head and
// tail are used instead.
constexpr ResString rsgrubtemplateunusable{"rsgrubtemplateunusable",
                                           "GRUB menu template %s unusable (%s), built-in head used"};

// Built-in head and tail, used when the payload brings no template. Kept
// line for line: drives built earlier were made with exactly these.
const char* const kBuiltInHead[] = {
    "set default=\"0\"",
    "set timeout=\"30\"",
    "set hidden_timeout_quiet=false",
    "set default_settings=\"edd=off load_ramdisk=1 prompt_ramdisk=0 rw vga=normal loglevel=9 max_loop=256 "
    "vmalloc=384MiB\"",
    "",
    "if loadfont /EFI/boot/unicode.pf2; then",
    "  set gfxmode=auto",
    "  insmod efi_gop",
    "  insmod efi_uga",
    "  insmod gfxterm",
    "  insmod png",
    "  terminal_output gfxterm",
    "fi",
    "",
    "  set menu_color_normal=white/black",
    "  set menu_color_highlight=black/light-gray",
    "",
    "if background_image /EFI/boot/VELKO.png; then",
    "  set font=/boot/grub/fonts/unicode.pf2",
    "  set color_normal=white/black",
    "  set color_highlight=black/white",
    "else",
    "  set color_normal=cyan/blue",
    "  set color_highlight=white/blue",
    "fi",
    "",
    "",
    "echo    ' Boot menu built with VELKO Tallimor ...'",
    nullptr, // line 29: the product's web address, filled in below
    "sleep 2",
    "echo    ' Loading Grub Platform ...'  ",
    "sleep 1",
    "",
    "if [ \"$grub_platform\" = \"\" ]; then",
    "\techo \" .. unknown GRUB platform ..\"",
    "\tsleep 1",
    "\tmenuentry \"  Shell EFI 32\" {",
    "    echo \" .. starting EFI shell 32 bit\"",
    "    chainloader /shellia32.efi",
    "\tsleep 1",
    "\t}",
    "\tmenuentry \"  Shell EFI 64\" {",
    "\techo \" .. starting EFI shell 64 bit\"",
    "\tchainloader /shellx64.efi",
    "\tsleep 1",
    "\t}",
    "else",
    "\tif [ \"$grub_platform\" = \"pc\" ]; then",
    "\t\techo \" PC GRUB platform found\"",
    "\t\tsleep 1",
    "\telse",
    "\t\techo \" EFI GRUB platform found\"",
    "\t\tsleep 1",
    "\tfi",
    "# if cpuid -l; then",
    "  if [ \"${grub_cpu}\" == \"x86_64\" ]; then",
    "\t\tmenuentry \"  Shell EFI 64\" {",
    "\t\techo \" .. starting EFI shell 64 bit\"",
    "\t\tchainloader /shellx64.efi",
    "\t\tsleep 1",
    "\t\t}",
    "\telse",
    "\t\tmenuentry \"  Shell EFI 32\" {",
    "\t\techo \" .. starting EFI shell 32 bit\"",
    "\t\tchainloader /shellia32.efi",
    "\t\tsleep 1",
    "\t\t}",
    "\tfi",
    "fi",
    "",
};

// Written after all category lines of the main menu, whether it comes from here or from a
// template's tail.
const char* const kBuiltInTail[] = {
    "menuentry \"  System shutdown\" {",
    "    echo \"System shutting down...\"",
    "    halt",
    "}",
    "",
    "menuentry \"  System restart\" {",
    "    echo \"System rebooting...\"",
    "    reboot",
    "}",
    "",
    "menuentry \"  Boot from first hard disk\" {",
    "    echo \"Booting from first hard disk...\"",
    "    set root=(hd0,1)",
    "    chainloader +1",
    "}",
};

// Category blocks of grub.cfg and the category files they open.
struct EfiCategory {
    // Label of the category's line in the main menu and of its "Loading … menu" echo.
    const char* name;
    // Relative to ctx.root. The main menu opens it as "configfile /" followed by this value.
    const char* relName;
};
// The order must match the enum below, whose values index both this table and the lists of
// CollectEfiCategories.
const EfiCategory kCategories[] = {
    {"Antivirus", "boot/grub/antivirus.cfg"}, {"Utility", "boot/grub/utility.cfg"}, {"Linux", "boot/grub/linux.cfg"},
    {"Windows", "boot/grub/windows.cfg"},     {"Extra", "boot/grub/extra.cfg"},
};
// kCategoryCount sizes the per-category lists and bounds the loop of WriteEfiMenu.
enum { kAntivirus, kUtility, kLinux, kWindows, kExtra, kCategoryCount };

// Strips every character with a code of 0x20 or less from both ends, including space, tab and CR,
// so " [...]\t" still matches the template marker.
QString TrimControls(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

// "Tools" gives menuentry "  Tools" {, with two leading spaces. The title is not escaped here, so
// callers pass GrubQuoted names or filled template pieces.
QString MenuEntryHead(const QString& title) { return "menuentry \"  " + title + "\" {"; }

// Three lines that reopen target from the device root, because "/" is prefixed to the relative
// path.
void BackEntry(MenuFile& file, const QString& target)
{
    file << QStringLiteral("menuentry \"<== back\" {");
    file << "\t\tconfigfile /" + target;
    file << QStringLiteral("}");
}

// Saves a menu file beneath the menus' root, creating its folders first; a
// failure is shown on the status panel and kept in the result.
bool SaveMenu(const MenuContext& ctx, MenuFile& file, MenuResult& result)
{
    // A failed Close is logged, shown on the panel and added to result.errors, which WriteEfiMenu
    // later shows in place of the success message.
    QDir().mkpath(ctx.root);
    if (file.Close(ctx.root)) {
        result.written << file.Path();
        return true;
    }
    const QString text = FileErrorText(file.Error());
    LogLine("Menu file " + file.Path() + ": " + file.Error());
    ctx.Panel(text);
    result.errors << text;
    return false;
}

bool IsThreadIso(const MenuContext& ctx) { return !ctx.IsGui() && ctx.IsIso(); }

// Roots where an entry's own UEFI files may lie: the tree being written and,
// for a build through the staging folder, the drive with what earlier builds
// installed there.
QStringList EfiRoots(const MenuContext& ctx)
{
    QStringList roots{ctx.root};
    // The drive is added only for a non-GUI, non-ISO build whose usb path is set and differs after
    // cleaning, so "/mnt/x/" and "/mnt/x" count once.
    if (!ctx.IsGui() && !ctx.IsIso() && !ctx.usb.isEmpty() && QDir::cleanPath(ctx.usb) != QDir::cleanPath(ctx.root))
        roots << ctx.usb;
    return roots;
}

// Returns the first non-null entry whose Name equals derivata, or nullptr when there is none.
SoftwarePtr FirstBaseEntry(const SoftwareList& der, const QString& derivata)
{
    for (const SoftwarePtr& e : der)
        if (e && e->Name == derivata)
            return e;
    return nullptr;
}

// Keeps the rules' original order, which decides the order of the lines written.
QList<Rule> MenuRulesOf(const Software& entry)
{
    QList<Rule> out;
    for (const Rule& r : entry.Rules)
        if (r.Name == kPathMenuEFI || r.Name == kCreaMenuGRUB2)
            out << r;
    return out;
}

// A non-empty key in the options overrides the context's key.
QString KeyOf(const MenuContext& ctx, const EfiMenuOptions& options)
{
    if (!options.templateKey.isEmpty())
        return options.templateKey;
    return ctx.grubCodKey;
}

// After one of these lines an entry's absolute paths name the files of
// another device or of a loopback image, which no build can look into.
bool MovesRoot(const QStringList& words)
{
    // The caller has already dropped empty lines, so words[0] exists. "set root=(hd0,1)", "search
    // --set=root x" and "search -s r" move the root; "set timeout=5" does not.
    const QString& command = words[0];
    if (command == QLatin1String("loopback") || command.startsWith(QLatin1String("root=")))
        return true;
    if (command == QLatin1String("set"))
        return words.value(1).startsWith(QLatin1String("root="));
    if (command == QLatin1String("search"))
        return std::any_of(words.begin() + 1, words.end(), [](const QString& w) {
            return w.startsWith(QLatin1String("--set")) || w == QLatin1String("-s");
        });
    return false;
}

// A path the check looks up: absolute, and neither behind a device nor
// built from a variable at boot time.
bool CheckedPath(const QString& path) { return path.startsWith('/') && !path.contains('$'); }

// Strips one matching pair of outer quotes: "\"/a b\"" becomes /a b. A lone quote character or
// mismatched quotes stay as they are.
QString Unquoted(QString word)
{
    if (word.size() > 1 && (word.startsWith('"') || word.startsWith('\'')) && word.endsWith(word[0]))
        word = word.mid(1, word.size() - 2);
    return word;
}

} // namespace

// Returns the first reason an entry body cannot boot, or an empty Said when it may be written.
// Comment lines and empty lines are skipped, and arguments starting with '-' are dropped. Loader
// commands check only their first argument: "linux /vmlinuz quiet" checks /vmlinuz. Initrd
// commands check every argument. Paths that are relative or contain '$' are never looked up.
Said WhyGrubEntryLeftOut(const QStringList& roots, const QStringList& body, NameCase names)
{
    // A file counts as present only when it is a checked path and can be found below at least one
    // root, under the given name-case rule.
    const auto there = [&](const QString& file) {
        return CheckedPath(file) && std::any_of(roots.begin(), roots.end(),
                                                [&](const QString& root) { return FoundBelow(root, file, names); });
    };
    static const QStringList loaders{"chainloader", "linux", "linux16", "linuxefi", "configfile"};
    static const QStringList initrds{"initrd", "initrd16", "initrdefi"};
    // ntldr and the multiboot commands serve only the GRUB4DOS loader test, never the file test
    // below.
    static const QStringList starters = loaders + initrds + QStringList{"ntldr", "multiboot", "multiboot2"};
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    bool elsewhere = false;
    for (const QString& line : body) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty() || words[0].startsWith('#'))
            continue;
        const QString& command = words[0];
        QStringList args;
        for (const QString& w : words.mid(1))
            if (!w.startsWith('-'))
                args << Unquoted(w);
        // The user's own GRUB4DOS boots when its loader is there.
        if (starters.contains(command))
            if (const QString loader = Grub4dosLoaderNamed(args);
                !loader.isEmpty() && (elsewhere || !there(Grub4dosLoaderPath(loader))))
                return Say(rsneedsgrub4dos, "%s", {loader});
        // Once set, this stays true for the rest of the body. Every later file check is then
        // skipped, and a GRUB4DOS loader named afterwards is refused without being looked up.
        elsewhere = elsewhere || MovesRoot(words);
        if (elsewhere || args.isEmpty())
            continue;
        QStringList files;
        if (loaders.contains(command))
            files << args[0];
        else if (initrds.contains(command))
            files = args;
        for (const QString& file : files)
            if (CheckedPath(file) && !there(file))
                return Say(rsbootfilemissing, "%s", {file});
    }
    return {};
}

// ---------------------------------------------------------------- helpers

QString GrubQuoted(const QString& text)
{
    // Backslash, double quote and '$' gain a backslash, while control characters and DEL become
    // spaces: a"b$c gives a\"b\$c.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == '\\' || c == '"' || c == '$')
            out += '\\';
        out += (c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(' ') : c;
    }
    return out;
}

bool GrubEntryHasEfiMenu(const QStringList& roots, const Software& entry, bool isoJob, const SoftwareList& catalogDER,
                         NameCase names)
{
    // The job kind is passed on as the string "ISO" or "USB".
    return EntryHasEfiMenu(roots, entry, catalogDER, isoJob ? QStringLiteral("ISO") : QStringLiteral("USB"), names);
}

// ---------------------------------------------------------------- template

GrubHeadTail BuiltInGrubHeadTail(const QString& makerAddress)
{
    // The single null slot of the head becomes an echo line that shows makerAddress.
    GrubHeadTail ht;
    for (const char* line : kBuiltInHead)
        ht.head << (line ? QString::fromUtf8(line) : "echo    ' " + makerAddress + " ...'");
    for (const char* line : kBuiltInTail)
        ht.tail << QString::fromUtf8(line);
    return ht;
}

bool ReadGrubTemplate(const QString& path, const QString& key, GrubHeadTail& out, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // A final newline would leave an empty last piece, which is dropped. A trailing CR is removed
    // per line further down.
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    GrubHeadTail ht;
    ht.fromTemplate = true;
    bool inTail = false;
    for (QByteArray raw : lines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        QString plain;
        try {
            // Each line is deciphered on its own from its Latin-1 bytes. A ConversionError on any
            // line aborts the whole read and leaves out untouched.
            plain = DecipherString(QString::fromLatin1(raw), key);
        } catch (const ConversionError& e) {
            if (error)
                *error = QString::fromUtf8(e.what());
            return false;
        }
        // The first character of each deciphered line is dropped before it is used.
        const QString text = plain.mid(1);
        // The first line reading "[...]" after trimming switches from head to tail and is not
        // copied. A template without it is all head, with an empty tail.
        if (TrimControls(text) == QLatin1String("[...]")) {
            inTail = true;
            continue;
        }
        (inTail ? ht.tail : ht.head) << text;
    }
    // out is assigned only here, so a failed read keeps the caller's value.
    out = ht;
    return true;
}

// ---------------------------------------------------------------- categories

QList<SoftwareList> CollectEfiCategories(const MenuContext& ctx, QHash<QString, QString>* recordedNames)
{
    // One list per category, indexed by the enum values.
    QList<SoftwareList> lists(kCategoryCount);
    if (IsThreadIso(ctx)) {
        // The entry's position in MenuCategories is used as the list index, and entries whose
        // category is not found are dropped.
        for (const SoftwarePtr& e : ctx.isoList) {
            if (!e)
                continue;
            const QString cat = CatalogFileCategory(e->CatalogFile);
            const int i = MenuCategories.indexOf(cat);
            if (i >= 0)
                lists[i] << e;
        }
        return lists;
    }

    // Other builds start from the drive record: each item is looked up by id in the catalog named
    // by its nameXML. A clone is taken, so replacing its Rules leaves the catalog alone.
    const DriveRecord record = ReadDriveRecord(ctx.DriveRecordPath(), &ctx);
    const MenuCatalogs& cats = ctx.catalogs;
    auto copyOf = [](const SoftwareList& list, const QString& id) -> SoftwarePtr {
        const SoftwarePtr found = FindEntryById(list, id);
        return found ? CloneSoftware(*found) : nullptr;
    };
    for (const DriveRecordItem& item : record.items) {
        const QString id = item.id;
        // The record's own rule texts replace the catalog rules of the entry.
        QList<Rule> rules;
        for (const DriveRecordChild& c : item.children)
            if (c.name == kPathMenuEFI || c.name == kCreaMenuGRUB2)
                rules << Rule{c.name, c.text};
        const bool hasTipo = item.Has(QStringLiteral("tipo"));
        const QString kind = item.Texts(QStringLiteral("tipo")).value(0);
        const QString nameXml = item.Texts(QStringLiteral("nameXML")).value(0);
        // The EXT catalog is consulted only when the item carries a tipo field at all.
        const SoftwarePtr candidate = hasTipo ? copyOf(cats.EXT, id) : nullptr;
        const bool fromExtra = nameXml == QLatin1String("QEB_EXT.xml");

        int target = -1;
        SoftwarePtr entry;
        // An Extra item with a kind uses the EXT copy when that copy has a non-empty ID, and
        // otherwise the kind's own catalog.
        auto kindOrOwn = [&](const SoftwareList& own) {
            return (candidate && !candidate->ID.isEmpty()) ? candidate : copyOf(own, id);
        };
        if (nameXml == QLatin1String("QEB_AVR.xml")) {
            target = kAntivirus;
            entry = copyOf(cats.AVR, id);
        } else if (fromExtra && kind == QLatin1String("Antivirus")) {
            target = kAntivirus;
            entry = kindOrOwn(cats.AVR);
        } else if (nameXml == QLatin1String("QEB_UTI.xml")) {
            target = kUtility;
            entry = copyOf(cats.UTI, id);
        } else if (fromExtra && kind == QLatin1String("Utility")) {
            target = kUtility;
            entry = kindOrOwn(cats.UTI);
        } else if (nameXml == QLatin1String("QEB_LNX.xml")) {
            target = kLinux;
            entry = copyOf(cats.LNX, id);
        } else if (fromExtra && kind == QLatin1String("Linux")) {
            target = kLinux;
            entry = kindOrOwn(cats.LNX);
        } else if (nameXml == WindowsCatalogName) {
            target = kWindows;
            entry = copyOf(cats.WIN, id);
        } else if (fromExtra && kind.isEmpty()) {
            target = kExtra;
            entry = copyOf(cats.EXT, id);
        }
        // Items from any other catalog, or whose id is missing from the catalog, are skipped.
        if (target < 0 || !entry)
            continue;
        // Recorded names are collected for reports only and are keyed by id.
        if (const QString name = RecordedName(item); recordedNames && !name.isEmpty())
            recordedNames->insert(id, name);
        entry->Rules = rules;
        lists[target] << entry;
    }
    return lists;
}

// ---------------------------------------------------------------- entry menu

MenuResult WriteEfiEntryMenu(const MenuContext& ctx, const QString& fullName, const QString& categoryRelName,
                             const QString& dirEstrazione, const QString& name, const QList<Rule>& rules,
                             const QString& reportedName)
{
    MenuResult result;
    const bool gui = ctx.IsGui();
    const QStringList roots = EfiRoots(ctx);
    QString category = categoryRelName;
    category.replace('\\', '/');
    MenuFile file(fullName);
    // The Back entry points at the category file, so leaving an entry menu returns to its
    // category.
    BackEntry(file, category);
    bool holdsEntry = false;
    for (const Rule& r : rules) {
        if (r.Name != kCreaMenuGRUB2)
            continue;
        // Rule pieces: [0] the file (used by the caller), [1] the title and [2…] the body lines. A
        // rule with fewer than two pieces is skipped.
        const QStringList pieces = SplitRuleValue(r.Value);
        if (pieces.size() < 2)
            continue;
        QStringList body;
        for (qsizetype i = 2; i < pieces.size(); ++i)
            body << (gui ? pieces[i] : FillPlaceholders(pieces[i], {{"DirEstrazione", dirEstrazione}}));
        if (const Said why = WhyGrubEntryLeftOut(roots, body, ctx.GrubNames()); !why.isEmpty()) {
            // The report shows the unescaped name, while the written title below uses GrubQuoted.
            const QString title = gui ? pieces[1] : FillPlaceholders(pieces[1], {{"name_software", name}});
            ctx.Report(Say(rsuefientryleftout, "%s %s %s", {title, reportedName.isEmpty() ? name : reportedName, why}));
            continue;
        }
        const QString title = gui ? pieces[1] : FillPlaceholders(pieces[1], {{"name_software", GrubQuoted(name)}});
        file << MenuEntryHead(title);
        for (const QString& line : body)
            file << "    " + line;
        // A "#" line follows each entry, as in every menu written here.
        file << QStringLiteral("}") << QStringLiteral("#");
        holdsEntry = true;
    }
    BackEntry(file, category);
    // Two Back entries and nothing between them are a dead end: the file is
    // written, but the category menu leaves out its line.
    if (!holdsEntry) {
        LogLine("Entry menu " + fullName + " has no entry: the category menu leaves out its line");
        result.leadsNowhere << fullName;
    }
    SaveMenu(ctx, file, result);
    return result;
}

// ---------------------------------------------------------------- category menu

MenuResult WriteEfiCategoryMenu(const MenuContext& ctx, const QString& relName, const SoftwareList& list,
                                const EfiMenuOptions& options, const QHash<QString, QString>& recordedNames)
{
    MenuResult result;
    const bool gui = ctx.IsGui();
    const bool iso = IsThreadIso(ctx);

    // The status line is shown only when formatting succeeds.
    if (auto status = FormatResStrict(rsbuildingefispecmenu, "%s", {QFileInfo(relName).completeBaseName()}))
        ctx.Panel(*status);

    QString category = relName;
    // "boot/grub/linux.cfg" gives "linux", so the theme line names /boot/grub/theme/linux.txt. An
    // empty result writes no theme lines.
    category.remove(QStringLiteral("boot/grub/"), Qt::CaseInsensitive);
    category.remove(QStringLiteral(".cfg"), Qt::CaseInsensitive);

    MenuFile file(ctx.root + relName);
    if (!category.isEmpty()) {
        file << "set theme=/boot/grub/theme/" + category + ".txt";
        file << QStringLiteral("export theme");
    }
    // Back to the main menu.
    BackEntry(file, GrubMenuRelPath);

    const QStringList roots = EfiRoots(ctx);
    bool holdsEntry = false;
    for (const SoftwarePtr& entryPtr : list) {
        if (!entryPtr)
            continue;
        const Software& entry = *entryPtr;
        // In the GUI, only entries that have a UEFI menu in ctx.root itself are processed.
        if (gui && !GrubEntryHasEfiMenu({ctx.root}, entry, false, ctx.catalogs.DER, ctx.GrubNames()))
            continue;

        QList<Rule> considered;
        // A derived entry in an image build gets its base entry's menu rules first, then its own.
        if (!gui && iso && entry.IsDerived)
            if (const SoftwarePtr base = FirstBaseEntry(ctx.catalogs.DER, entry.Derivata))
                considered << MenuRulesOf(*base);
        considered << MenuRulesOf(entry);
        // An image's values are the catalog's own: a user's Extra entry
        // names its file in /Extra/ by a placeholder (a drive's record holds
        // the name filled in).
        if (!gui && iso)
            for (Rule& rule : considered)
                rule.Value = FillExtraFileName(entry, rule.Value);
        const QString said = ReportedEntryName(entry, recordedNames.value(entry.ID));
        // Only the ISO half of "ISO|USB" belongs in an image's menu lines.
        const QString dir = (!gui && iso && entry.IsDerived) ? IsoHalf(entry.DirEstrazione) : QString();
        const QString quotedName = GrubQuoted(entry.Name);
        // In the GUI the piece is returned unfilled.
        auto fill = [&](const QString& piece, const char* placeholder, const QString& value) {
            return gui ? piece : FillPlaceholders(piece, {{QString::fromLatin1(placeholder), value}});
        };

        bool entryMenuDone = false;
        for (const Rule& rule : considered) {
            const QStringList pieces = SplitRuleValue(rule.Value);
            // A single piece is the path of a ready-made menu file. The GUI checks it as a
            // configfile line and reports a failure, while other builds look it up directly and
            // silently write nothing when it is missing.
            if (rule.Name == kPathMenuEFI && pieces.size() == 1) {
                const QString path = fill(pieces[0], "DirEstrazione", dir);
                if (gui) {
                    const QString line = "configfile " + path;
                    if (const Said why = WhyGrubEntryLeftOut(roots, {line}, ctx.GrubNames()); !why.isEmpty()) {
                        ctx.Report(Say(rsuefilineleftout, "%s %s", {said, why}));
                    } else {
                        file << MenuEntryHead(quotedName) << "    " + line << QStringLiteral("}")
                             << QStringLiteral("#");
                        holdsEntry = true;
                    }
                } else {
                    QString probe = path;
                    // The lookup path unescapes "\/" and "\\" to "/", but the written line keeps
                    // the original path.
                    probe.replace(QLatin1String("\\/"), QLatin1String("/"));
                    probe.replace(QLatin1String("\\\\"), QLatin1String("/"));
                    bool found = false;
                    for (const QString& root : roots)
                        found = found || FoundBelow(root, probe, ctx.GrubNames());
                    if (found) {
                        // A path containing "<ID>.cfg", matched case-insensitively, is wrapped so
                        // GRUB offers it only on the efi platform.
                        const bool guard = path.contains(entry.ID + ".cfg", Qt::CaseInsensitive);
                        if (guard)
                            file << QStringLiteral("if [ \"$grub_platform\" = \"efi\" ] ; then");
                        file << "  " + MenuEntryHead(quotedName) << "    configfile " + path << QStringLiteral("  }");
                        if (guard)
                            file << QStringLiteral("fi");
                        file << QStringLiteral("#");
                        holdsEntry = true;
                    }
                }
            } else if (rule.Name == kPathMenuEFI && pieces.size() > 1) {
                QStringList body;
                for (qsizetype i = 1; i < pieces.size(); ++i)
                    body << fill(pieces[i], "DirEstrazione", dir);
                if (const Said why = WhyGrubEntryLeftOut(roots, body, ctx.GrubNames()); !why.isEmpty()) {
                    ctx.Report(
                        Say(rsuefientryleftout, "%s %s %s", {fill(pieces[0], "name_software", entry.Name), said, why}));
                } else {
                    file << MenuEntryHead(fill(pieces[0], "name_software", quotedName));
                    for (const QString& line : body)
                        file << "    " + line;
                    file << QStringLiteral("}") << QStringLiteral("#");
                    holdsEntry = true;
                }
            } else if (rule.Name == kCreaMenuGRUB2 && !pieces.isEmpty() && !entryMenuDone) {
                entryMenuDone = true;
                // The entry menu lies in the entry's own folder, which in an
                // image follows the entry's extraction folder.
                QString filePiece = fill(pieces[0], "DirEstrazione", dir);
                filePiece.replace('\\', '/');
                // ConfineBelow gives no value for a path outside the root. That case is reported
                // as refused, and no line or file is written.
                const QString target =
                    ConfineBelow(ctx.root, DriveRelative(filePiece), PathKind::Any).value_or(QString());
                if (target.isEmpty()) {
                    ctx.Report(Say(rsentrymenurefused, "%s %s", {filePiece, entry.ID}));
                } else {
                    // The GUI passes the entry's catalog rules, while other builds pass the
                    // considered list with base rules and filled Extra names.
                    const MenuResult entryMenu = WriteEfiEntryMenu(ctx, target, relName, dir, entry.Name,
                                                                   gui ? entry.Rules : considered, said);
                    result.Merge(entryMenu);
                    // WriteEfiEntryMenu lists its fullName, here target, in leadsNowhere when it
                    // holds no entry.
                    if (!entryMenu.leadsNowhere.contains(target)) {
                        // A leading "/" is added when missing, so GRUB resolves the file from the
                        // device root.
                        file << MenuEntryHead(quotedName)
                             << "    configfile " + (filePiece.startsWith('/') ? filePiece : "/" + filePiece)
                             << QStringLiteral("}") << QStringLiteral("#");
                        holdsEntry = true;
                    } else {
                        // Only the UEFI side loses the line: a BIOS entry of
                        // the same catalog entry may well stay.
                        ctx.Report(Say(rsuefilineleftout, "%s %s", {said, Say(rsentrymenunothing)}));
                    }
                }
            }
            // Outside the GUI, a positive rulePauseMs waits after every considered rule.
            if (!gui && options.rulePauseMs > 0)
                QThread::msleep(static_cast<unsigned long>(options.rulePauseMs));
        }
    }
    BackEntry(file, GrubMenuRelPath);
    // A category with nothing to choose is written whole, but grub.cfg
    // leaves out its line.
    if (!holdsEntry) {
        LogLine("EFI menu " + relName + " has no entry that boots: grub.cfg leaves out its line");
        result.leadsNowhere << file.Path();
    }
    SaveMenu(ctx, file, result);
    return result;
}

// ---------------------------------------------------------------- main menu

MenuResult WriteEfiMenu(const MenuContext& ctx, const EfiMenuOptions& options)
{
    MenuResult result;
    const bool gui = ctx.IsGui();

    ctx.Panel(Tr(rsbuildingefimenu));
    if (gui) {
        ctx.Report(Tr(rsupdmenustartefi));
        LogLine(QStringLiteral("...................."));
        LogLine(QStringLiteral(" Create menu EFI --> Update menu "));
        LogLine(QStringLiteral("...................."));
    } else {
        LogLine(QStringLiteral("Building menu EFI"));
    }

    QHash<QString, QString> recordedNames;
    const QList<SoftwareList> lists = CollectEfiCategories(ctx, &recordedNames);

    // The template is looked for inside the tree being written.
    const QString templatePath = ctx.root + GrubTemplateRelPath;
    if (gui) {
        // In the GUI the template is first extracted from the VELKO_1 archive into efi/boot. A
        // hook in the options replaces ExtractArchive when it is set.
        const QString archive = ctx.appDir + "/VELKO_1";
        const QString dest = ctx.root + "efi/boot";
        if (options.extractTemplate)
            options.extractTemplate(archive, GrubTemplateRelPath, dest);
        else {
            ProgramContext program;
            program.appDir = ctx.appDir;
            program.sevenZip = ctx.sevenZip;
            ExtractArchive(program, archive, QStringLiteral("e"), GrubTemplateRelPath, dest, false);
        }
    }

    // The built-in lines stay unless a template file exists and reads without error.
    GrubHeadTail ht = BuiltInGrubHeadTail(ctx.makerAddress);
    const bool haveTemplate = QFileInfo(templatePath).isFile();
    if (haveTemplate) {
        QString why;
        GrubHeadTail fromFile;
        if (ReadGrubTemplate(templatePath, KeyOf(ctx, options), fromFile, &why)) {
            ht = fromFile;
        } else {
            // An unreadable template must not leave the drive without a menu.
            ctx.Report(Say(rsgrubtemplateunusable, "%s %s", {templatePath, why}));
        }
    }
    if (gui)
        ctx.Report(Tr(rsupdmenuendefi));

    MenuFile menu(ctx.root + GrubMenuRelPath);
    menu.Lines(ht.head);
    const QStringList roots = EfiRoots(ctx);
    const bool iso = IsThreadIso(ctx);
    // A category is written only when at least one entry qualifies. Windows entries qualify by a
    // Derivata or ID substring, and the others through GrubEntryHasEfiMenu.
    for (int i = 0; i < kCategoryCount; ++i) {
        const SoftwareList& list = lists[i];
        bool listed = false;
        for (const SoftwarePtr& e : list) {
            if (!e)
                continue;
            if (i == kWindows) {
                listed = e->Derivata.contains(QLatin1String("Windows_installer_DER"), Qt::CaseInsensitive) ||
                         e->Derivata.contains(QLatin1String("WindowsPE_2_DER"), Qt::CaseInsensitive) ||
                         e->ID.contains(QLatin1String("s-win-PE2-01"), Qt::CaseInsensitive);
            } else {
                listed = GrubEntryHasEfiMenu(roots, *e, iso, ctx.catalogs.DER, ctx.GrubNames());
            }
            if (listed)
                break;
        }
        if (!listed)
            continue;
        const QString name = QString::fromLatin1(kCategories[i].name);
        const QString rel = QString::fromLatin1(kCategories[i].relName);
        const MenuResult categoryMenu = WriteEfiCategoryMenu(ctx, rel, list, options, recordedNames);
        result.Merge(categoryMenu);
        // A category file with nothing bootable stays on disk, but the main menu gets no line for
        // it.
        if (categoryMenu.leadsNowhere.contains(ctx.root + rel))
            continue;
        // One leading space here, unlike the two of MenuEntryHead.
        menu << "menuentry \" " + name + "\" {";
        menu << "    echo \"Loading " + name + " menu...\"";
        menu << "    configfile /" + rel;
        menu << QStringLiteral("}") << QStringLiteral("#");
    }
    menu.Lines(ht.tail);
    // The template is removed only after the main menu has been saved.
    if (SaveMenu(ctx, menu, result)) {
        // The template has no use on a finished drive or image.
        RemoveBeneath(ctx.root, GrubTemplateRelPath, Removing::File);
    }

    if (!gui)
        LogLine(QStringLiteral("Menu EFI built"));
    // On failure the panel shows the first error, and the GUI lists all of them.
    if (result.ok()) {
        ctx.Panel(Tr(rsmenuefibuilt));
        if (gui)
            ctx.Report(Tr(rsmenuefibuilt));
    } else {
        // A failed file must stay visible: no "menu built" after it.
        ctx.Panel(result.errors.first());
        if (gui)
            for (const QString& e : result.errors)
                ctx.Report(e);
    }
    return result;
}
