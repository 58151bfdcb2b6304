/*
 * Adds the catalog-entry modes to the single-text dialog. RegisterEntryTextModes puts ShowEntry
 * and SaveEntry into TInsertText's mode table under five mode words, and openChangeName registers
 * them, builds the dialog for one entry, wires its Default buttons and runs it modally. A save
 * reads the entry's catalog file, deciphered by trying each key in turn, and the iso_loaded.xml
 * override file, read with the first key. A new name must be free in both files, and Name and
 * TextHelp are copied into the shared entry only after SaveIsoLoadedOverride succeeds.
 * ReadCatalogEntryValues and NameInCatalog share LoadCatalog, which treats a missing catalog as an
 * empty one.
 */
#include "dialogs/insertText_entry.h"

#include "core/iso_lists.h"
#include "core/logs.h"
#include "core/ui_prompts.h"
#include "core/write_behind.h"
#include "core/xmlfile.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "core/messages.h"

namespace {
constexpr ResString rserrorchangingname{"rserrorchangingname", "Error changing name"};

const QString kNameText = QStringLiteral("NAME_TEXT");
const QString kNameTextEx = QStringLiteral("NAME_TEXT_Ex");
const QString kNameTextSofEng = QStringLiteral("NAME_TEXT_SofEng");
const QString kTextHelp = QStringLiteral("Text_help");
const QString kTextHelpEx = QStringLiteral("Text_help_Ex");

// The three name modes show two fields (name, then help text); the two Text_help modes show one.
bool NameMode(const QString& mode) { return mode == kNameText || mode == kNameTextEx || mode == kNameTextSofEng; }

QString CatalogPath(const TInsertText& d) { return d.ProgramFolder() + "/CFG/" + d.Entry()->CatalogFile; }
QString IsoLoadedPath(const TInsertText& d) { return d.ProgramFolder() + "/CFG/iso_loaded.xml"; }
// The first candidate key: the one the iso_loaded.xml override is read and written with.
QString DataKey(const TInsertText& d) { return d.Keys().value(0); }

// Reads and parses a catalog file; false (why set) when it exists and
// cannot be used. A missing file leaves doc empty.
bool LoadCatalog(const QString& path, const QStringList& keys, pugi::xml_document& doc, QString* why)
{
    // A missing file is not an error: doc stays empty, so ReadCatalogEntryValues reports not found
    // and NameInCatalog reports no clash.
    if (!writebehind::Exists(path))
        return true;
    QByteArray text;
    try {
        text = LoadCipheredXmlTryKeys(path, keys, nullptr);
    } catch (const std::exception& e) {
        if (why)
            *why = QString::fromUtf8(e.what());
        return false;
    }
    // An empty result with no exception is reported as undecipherable (rsnodecipher).
    if (text.isEmpty()) {
        if (why)
            *why = Tr(rsnodecipher);
        return false;
    }
    return ParseXml(text, doc, why);
}

void ShowEntry(TInsertText& d)
{
    const Software& e = *d.Entry();
    const QString mode = d.ModeWord();
    d.setWindowTitle(Tr(rssettexthelp));
    d.EditText()->setFixedWidth(300);
    // Name modes: the first field holds the name, and the second field, made wider, holds the help
    // text.
    if (NameMode(mode)) {
        d.LabelDescr()->setText(Tr(rsrenamesoft));
        d.EditText()->setText(e.Name);
        d.ShowSecondField(true);
        d.LabelDescr2()->setText(FormatRes(rsrewriteth, "%s", {e.Name}));
        d.EditText2()->setText(e.TextHelp);
        // The user's own Extra entries have no catalog value to go back to.
        const bool defaults = mode != kNameTextEx;
        d.Default1()->setVisible(defaults);
        d.Default2()->setVisible(defaults);
        return;
    }
    // Help modes: the single field holds the help text, and only Text_help offers Default, which
    // fills that field from the catalog.
    d.LabelDescr()->setText(FormatRes(rsrewriteth, "%s", {e.Name}));
    d.EditText()->setText(e.TextHelp);
    d.Default1()->setVisible(mode == kTextHelp);
}

// The values go into the entry only after iso_loaded.xml took them.
bool WriteOverride(TInsertText& d, const QString& name, const QString& textHelp)
{
    // The changed values go out on a copy; the shared entry is written only after
    // SaveIsoLoadedOverride returns, so a thrown IsoListError leaves it untouched.
    Software changed = *d.Entry();
    changed.Name = name;
    changed.TextHelp = textHelp;
    try {
        SaveIsoLoadedOverride(IsoLoadedPath(d), changed, DataKey(d));
    } catch (const IsoListError& e) {
        d.Prompts().message(d.windowTitle(), FormatRes(rsisoloadedunread, "%s %s", {IsoLoadedPath(d), e.Text()}),
                            Severity::Warning);
        return false;
    }
    d.Entry()->Name = name;
    d.Entry()->TextHelp = textHelp;
    // The result's value is the name in every mode; in the help modes it is the unchanged name.
    d.SetSavedValue(name);
    return true;
}

bool SaveEntry(TInsertText& d)
{
    if (!d.Entry())
        return false;
    const Software& e = *d.Entry();
    // Help modes keep the current name and store only the edited help text.
    if (!NameMode(d.ModeWord()))
        return WriteOverride(d, e.Name, d.EditText()->text());

    const QString name = d.EditText()->text();
    const QString help = d.EditText2()->text();
    LogLine("NomeSoftware=" + name);
    LogLine("TexctHelp=" + help);
    QString why;
    // NameInCatalog skips the entry's own ID, so saving with the unchanged name is not a clash.
    const std::optional<bool> inCatalog = NameInCatalog(CatalogPath(d), d.Keys(), e.ID, name, &why);
    std::optional<bool> inLoaded;
    try {
        // The override file is checked before the catalog result is looked at, so its read error
        // is the one reported when both fail.
        inLoaded = NameInIsoLoaded(IsoLoadedPath(d), e.ID, name, DataKey(d));
    } catch (const IsoListError& err) {
        d.Prompts().message(d.windowTitle(), FormatRes(rsisoloadedunread, "%s %s", {IsoLoadedPath(d), err.Text()}),
                            Severity::Warning);
        return false;
    }
    if (!inCatalog) {
        d.Prompts().message(d.windowTitle(), FormatRes(rsisoloadedunread, "%s %s", {CatalogPath(d), why}),
                            Severity::Warning);
        return false;
    }
    if (!*inCatalog)
        LogLine(QStringLiteral("NoCheckName"));
    if (!*inLoaded)
        LogLine(QStringLiteral("CheckCustomName"));
    // A name used by another entry in either file refuses the save: nothing is written and false
    // is returned.
    if (*inCatalog || *inLoaded) {
        d.Prompts().message(d.windowTitle(), Tr(rserrorchangingname), Severity::Warning);
        return false;
    }
    return WriteOverride(d, name, help);
}

// Default: the catalog's value into the field; the entry stays as it is.
void FillDefault(TInsertText& d, QLineEdit* edit, bool name)
{
    // The catalog is read again on each click; when the ID is not in it, the field keeps what it
    // holds.
    QString why;
    const auto values = ReadCatalogEntryValues(CatalogPath(d), d.Keys(), d.Entry()->ID, &why);
    if (!values) {
        d.Prompts().message(d.windowTitle(), FormatRes(rsisoloadedunread, "%s %s", {CatalogPath(d), why}),
                            Severity::Warning);
        return;
    }
    if (values->found)
        edit->setText(name ? values->name : values->textHelp);
}

} // namespace

// Walks two levels (top nodes, then their children) and stops at the first element with that ID.
// Example: <software ID="a" name="N"><infos><info name="TextHelp">h</info></infos></software>
// under any top element gives found, name "N" and textHelp "h"; a later TextHelp info would
// replace "h".
std::optional<CatalogEntryValues> ReadCatalogEntryValues(const QString& catalogPath, const QStringList& keys,
                                                         const QString& id, QString* why)
{
    pugi::xml_document doc;
    if (!LoadCatalog(catalogPath, keys, doc, why))
        return std::nullopt;
    CatalogEntryValues values;
    const QByteArray wanted = id.toUtf8();
    for (pugi::xml_node top : doc.children()) {
        for (pugi::xml_node entry : top.children()) {
            if (wanted != entry.attribute("ID").value())
                continue;
            values.found = true;
            values.name = QString::fromUtf8(entry.attribute("name").value());
            for (pugi::xml_node infos : entry.children("infos"))
                for (pugi::xml_node info : infos.children())
                    if (QByteArray(info.first_attribute().value()) == "TextHelp")
                        values.textHelp = XmlTextContent(info);
            return values;
        }
    }
    return values;
}

std::optional<bool> NameInCatalog(const QString& catalogPath, const QStringList& keys, const QString& id,
                                  const QString& name, QString* why)
{
    pugi::xml_document doc;
    if (!LoadCatalog(catalogPath, keys, doc, why))
        return std::nullopt;
    const QByteArray ownId = id.toUtf8();
    const QByteArray wanted = name.toUtf8();
    for (pugi::xml_node top : doc.children())
        for (pugi::xml_node entry : top.children()) {
            // Non-element children and the entry itself are skipped; the names are compared as
            // UTF-8 bytes, so case and accents count.
            if (entry.type() != pugi::node_element || ownId == entry.attribute("ID").value())
                continue;
            if (pugi::xml_attribute a = entry.attribute("name"); a && wanted == a.value())
                return true;
        }
    return false;
}

bool IsEntryTextMode(const QString& mode) { return NameMode(mode) || mode == kTextHelp || mode == kTextHelpEx; }

void RegisterEntryTextModes()
{
    // The HasMode test makes repeated calls harmless and keeps any mode already registered under
    // one of these words.
    for (const QString& mode : {kNameText, kNameTextEx, kNameTextSofEng, kTextHelp, kTextHelpEx})
        if (!TInsertText::HasMode(mode))
            TInsertText::RegisterMode(mode, {ShowEntry, SaveEntry});
}

void ConnectEntryDefaults(TInsertText& d)
{
    // Default1 fills the name in the name modes and the help text in Text_help; Default2 always
    // fills the help text of the second field. The lambdas hold d by reference, and because d is
    // the context object the connections end when it is destroyed.
    QObject::connect(d.Default1(), &QPushButton::clicked, &d,
                     [&d] { FillDefault(d, d.EditText(), d.ModeWord() != kTextHelp); });
    QObject::connect(d.Default2(), &QPushButton::clicked, &d, [&d] { FillDefault(d, d.EditText2(), false); });
}

InsertTextResult openChangeName(const QString& appDir, const QString& mode, const SoftwarePtr& entry,
                                const QStringList& keys, UiPrompts& prompts, QWidget* owner)
{
    // A null entry, or a word that is not an entry mode, gives a default result: not saved.
    if (!entry || !IsEntryTextMode(mode))
        return {};
    RegisterEntryTextModes();
    TInsertText dialog(appDir, mode, entry, keys, prompts, owner);
    ConnectEntryDefaults(dialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    // exec blocks until the dialog closes, so Result holds whatever Save set.
    dialog.exec();
    return dialog.Result();
}
