/*
 * Adds an entry to the Extra catalog (ExtraCatalogName under CFG in the program folder), or
 * modifies a given Software entry; CreateAdd or CreateModify sets which. Build lays out the text
 * fields, a panel for the kind (derived from a base name, or an alternative boot mode), an
 * optional menu type and the notes. FormShow fills the list of base names and, when modifying,
 * fills the fields from the entry and locks the kind. BtnSaveClick shows every problem under its
 * field, then passes the values to AddExtraEntry or ModifyExtraEntry and closes only on Saved. Run
 * shows a heap-made dialog modally, deletes it and returns its result.
 */
#include "dialogs/formextra.h"

#include "core/catalog_readers.h"
#include "core/ui_prompts.h"
#include "dialogs/entry_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The two values of mode_; only kModify is ever compared, so any other value behaves as an add.
const QString kAdd = QStringLiteral("nuovo");
const QString kModify = QStringLiteral("modifica");

QComboBox* Combo(QWidget* owner, const char* name)
{
    auto* c = new QComboBox(owner);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}
} // namespace

// Build runs here, so every widget exists before CreateModify stores the entry; the entry is read
// only when the dialog is shown. The dialog opens at 600 by 450.
TFormExtra::TFormExtra(const QString& appDir, const QString& key, UiPrompts& prompts, const QString& mode,
                       const QStringList& baseNames, QWidget* parent)
    : TEntryDialog(appDir, prompts, "FormExtra", QStringLiteral("Extra - Popular Linux derived ISOs ... and more"),
                   {600, 450}, parent),
      key_(key), mode_(mode), baseNames_(baseNames)
{
    Build();
}

TFormExtra* TFormExtra::CreateAdd(const QString& appDir, const QString& key, UiPrompts& prompts,
                                  const QStringList& baseNames, QWidget* owner)
{
    return new TFormExtra(appDir, key, prompts, kAdd, baseNames, owner);
}

TFormExtra* TFormExtra::CreateModify(const QString& appDir, const QString& key, UiPrompts& prompts,
                                     const QStringList& baseNames, const Software& entry, QWidget* owner)
{
    auto* d = new TFormExtra(appDir, key, prompts, kModify, baseNames, owner);
    // The entry is copied into entry_ after construction, and FormShow uses it only in modify
    // mode.
    d->entry_ = entry;
    return d;
}

ExtraFormResult TFormExtra::Run(TFormExtra* dialog)
{
    // Run takes ownership: the result is copied before the dialog is deleted.
    const ExtraFormResult result = ShowModal(*dialog).Result();
    delete dialog;
    return result;
}

QString TFormExtra::CatalogPath() const { return ProgramFolder() + "/CFG/" + ExtraCatalogName; }

void TFormExtra::Build()
{
    // The error labels are made first because AddEdit places each one under its field.
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelNameISOErr_ = MakeErrorLabel(this, "LabelNameISOErr");
    labelDerivErr_ = MakeErrorLabel(this, "LabelDerivErr");
    labelTypeErr_ = MakeErrorLabel(this, "LabelTypeErr");

    QVBoxLayout* lay = Frame();
    EntryFields& fields = Fields();
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name that you want to appear in the boot menu *"),
                               labelNameErr_);
    editNameISO_ = fields.AddEdit("EditNameISO", QStringLiteral("ISO Name *"), labelNameISOErr_);
    editVersion_ = fields.AddEdit("EditVersion", QStringLiteral("Version"));
    editHelp_ = fields.AddEdit("EditHelp", QStringLiteral("Text Help ***"));
    editDown_ = fields.AddEdit("EditDown", QStringLiteral("Link download"));
    editHome_ = fields.AddEdit("EditHome", QStringLiteral("Link homepage"));
    editCat_ = fields.AddEdit("EditCat", QStringLiteral("Category"));
    labelCatHelp_ = MakeHelpLabel(this, "LabelCatHelp", QStringLiteral("Separate categories with \";\""));
    fields.AddUnderField(labelCatHelp_);
    editNote_ = fields.AddEdit("EditNote", QStringLiteral("Notes"));

    // The kind: derived from a base entry, or an alternative boot mode.
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PanelDerivate"));
    panel->setFrameShape(QFrame::StyledPanel);
    // Row 0 holds the derived choice, row 1 its error, row 2 the mode and row 3 the GRUB4DOS note;
    // both kinds report into labelDerivErr_.
    auto* kind = new QGridLayout(panel);
    kind->setColumnStretch(1, 1);
    radioDerivata_ = new QRadioButton(QStringLiteral("Linux derived from *"), panel);
    radioDerivata_->setObjectName(QStringLiteral("RadioDerivata"));
    // Derived is the default kind, so the mode combo starts disabled; the radio handlers swap
    // which combo is enabled.
    radioDerivata_->setChecked(true);
    comboDerivata_ = Combo(panel, "ComboDerivata");
    // No base is selected at first; the names are added at show.
    comboDerivata_->setCurrentIndex(-1);
    radioMode_ = new QRadioButton(QStringLiteral("Alternative boot mode (deprecated)"), panel);
    radioMode_->setObjectName(QStringLiteral("RadioMode"));
    comboMode_ = Combo(panel, "ComboMode");
    comboMode_->addItems(ExtraModeCaptions());
    comboMode_->setCurrentIndex(0);
    comboMode_->setEnabled(false);
    kind->addWidget(radioDerivata_, 0, 0);
    kind->addWidget(comboDerivata_, 0, 1);
    kind->addWidget(labelDerivErr_, 1, 1);
    kind->addWidget(radioMode_, 2, 0);
    kind->addWidget(comboMode_, 2, 1);
    labelModeNote_ = MakeGrub4dosNote(panel, "LabelModeNote");
    kind->addWidget(labelModeNote_, 3, 1);
    // The group keeps the two radios mutually exclusive.
    auto* group = new QButtonGroup(this);
    group->addButton(radioDerivata_);
    group->addButton(radioMode_);
    lay->addWidget(panel);

    auto* typeRow = new QGridLayout;
    typeRow->setColumnStretch(2, 1);
    checkType_ = new QCheckBox(QStringLiteral("Enable **"), this);
    checkType_->setObjectName(QStringLiteral("CheckType"));
    comboType_ = Combo(this, "ComboType");
    // The type list starts with no selection and is enabled only while checkType_ is ticked.
    comboType_->addItems({QStringLiteral("Antivirus"), QStringLiteral("Utility"), QStringLiteral("Linux")});
    comboType_->setCurrentIndex(-1);
    comboType_->setEnabled(false);
    auto* typeLabel = new QLabel(QStringLiteral("Menu type (Antivirus, Linux, Windows)"), this);
    typeLabel->setObjectName(QStringLiteral("LabelType"));
    typeRow->addWidget(checkType_, 0, 0);
    typeRow->addWidget(typeLabel, 0, 1);
    typeRow->addWidget(comboType_, 0, 2);
    typeRow->addWidget(labelTypeErr_, 1, 2);
    lay->addLayout(typeRow);

    labelInfo_ = new QLabel(QStringLiteral("* Required fields"), this);
    labelInfo_->setObjectName(QStringLiteral("LabelInfo"));
    labelInfo2_ = new QLabel(QStringLiteral("** Required field. If not selected default menu is Extra"), this);
    labelInfo2_->setObjectName(QStringLiteral("LabelInfo2"));
    labelInfo3_ =
        new QLabel(QStringLiteral(
                       "*** Specifies a help text that should be displayed when a menu selection is highlighted"),
                   this);
    labelInfo3_->setObjectName(QStringLiteral("LabelInfo3"));
    for (QLabel* info : {labelInfo_, labelInfo2_, labelInfo3_}) {
        info->setWordWrap(true);
        lay->addWidget(info);
    }
    // The buttons come last, after every field and note is in the frame.
    AddButtons();
    connect(radioDerivata_, &QRadioButton::clicked, this, &TFormExtra::RadioDerivataClick);
    connect(radioMode_, &QRadioButton::clicked, this, &TFormExtra::RadioModeClick);
    // toggled, unlike clicked, also fires on the setChecked of FillFromEntry, so a stored type
    // enables its combo.
    connect(checkType_, &QCheckBox::toggled, this, &TFormExtra::CheckTypeClick);
    // A new selection in either kind combo hides the shared kind error.
    connect(comboDerivata_, &QComboBox::currentIndexChanged, labelDerivErr_, &QWidget::hide);
    connect(comboMode_, &QComboBox::currentIndexChanged, labelDerivErr_, &QWidget::hide);
    connect(comboMode_, &QComboBox::currentIndexChanged, this, &TFormExtra::ShowModeNote);
    connect(comboType_, &QComboBox::currentIndexChanged, labelTypeErr_, &QWidget::hide);
}

void TFormExtra::RadioDerivataClick()
{
    // Enables only the combo of the chosen kind and checks again whether the GRUB4DOS note
    // applies.
    radioDerivata_->setChecked(true);
    comboDerivata_->setEnabled(true);
    comboMode_->setEnabled(false);
    ShowModeNote();
}

void TFormExtra::RadioModeClick()
{
    radioMode_->setChecked(true);
    comboMode_->setEnabled(true);
    comboDerivata_->setEnabled(false);
    ShowModeNote();
}

void TFormExtra::ShowModeNote()
{
    // The note shows only while the mode radio is chosen and ExtraModeNeedsGrub4dos accepts the
    // current index, which may be -1 when nothing is selected.
    labelModeNote_->setVisible(radioMode_->isChecked() && ExtraModeNeedsGrub4dos(comboMode_->currentIndex()));
}

void TFormExtra::CheckTypeClick() { comboType_->setEnabled(checkType_->isChecked()); }

void TFormExtra::FormShow()
{
    // The notes a size smaller than the fields.
    for (QLabel* small : {labelInfo_, labelInfo2_, labelInfo3_, labelCatHelp_}) {
        QFont f = small->font();
        // One point smaller than the current font, never below 1; for example, 10 becomes 9.
        f.setPointSize(std::max(1, f.pointSize() - 1));
        small->setFont(f);
    }
    // Filled only while empty, so showing the dialog again adds no duplicate names; no base is
    // preselected.
    if (comboDerivata_->count() == 0) {
        comboDerivata_->addItems(baseNames_);
        comboDerivata_->setCurrentIndex(-1);
    }
    // Needs both modify mode and an entry; the Save button then shows rsmodify, applied by the
    // base FormShow.
    if (mode_ == kModify && entry_) {
        FillFromEntry();
        SetSaveCaption(rsmodify);
    }
    TEntryDialog::FormShow();
}

void TFormExtra::FillFromEntry()
{
    const Software& e = *entry_;
    editName_->setText(e.Name);
    if (e.IsDerived) {
        int index = -1;
        // Exact text match against the base names; the last match wins, and no match leaves no
        // selection.
        for (int i = 0; i < comboDerivata_->count(); ++i)
            if (comboDerivata_->itemText(i) == e.Derivata)
                index = i;
        comboDerivata_->setCurrentIndex(index);
    } else {
        // ExtraModeOfRules gives a negative value when the rules match no mode the combo lists.
        const int mode = ExtraModeOfRules(e.Rules);
        // A derived entry whose base entry left the base catalog removes its
        // extraction folder; a mode entry names its file.
        const bool derivedBefore = std::any_of(e.Rules.begin(), e.Rules.end(), [](const Rule& r) {
            return r.Name == QLatin1String("Uninstall") && r.Value == QLatin1String("DirEstrazione");
        });
        // An unrecognised kind is kept as stored: neither combo selects anything, and the
        // Uninstall DirEstrazione rule decides which radio is checked.
        if (mode < 0) {
            // Its kind cannot be shown: it is kept as written.
            keepStoredKind_ = true;
            comboMode_->setCurrentIndex(-1);
            comboDerivata_->setCurrentIndex(-1);
            if (derivedBefore)
                radioDerivata_->setChecked(true);
            else
                radioMode_->setChecked(true);
        } else {
            radioMode_->setChecked(true);
            comboMode_->setCurrentIndex(mode);
        }
        ShowModeNote();
    }
    if (e.HasTipo) {
        checkType_->setChecked(true);
        comboType_->setCurrentIndex(comboType_->findText(e.Tipo, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // When modifying, the kind cannot be changed, so all four kind widgets are disabled.
    for (QWidget* fixed : std::initializer_list<QWidget*>{radioMode_, radioDerivata_, comboMode_, comboDerivata_})
        fixed->setEnabled(false);
    editNameISO_->setText(e.NameISO);
    editVersion_->setText(e.Version);
    // Categories are joined with ';', so {"Rescue", "Tools"} becomes "Rescue;Tools"; an absent
    // list leaves the field empty.
    editCat_->setText(e.Categories ? e.Categories->join(QLatin1Char(';')) : QString());
    editDown_->setText(e.LinkDownload);
    editHome_->setText(e.LinkHome);
    editHelp_->setText(e.TextHelp);
    editNote_->setText(e.Note);
    labelNameErr_->hide();
    labelNameISOErr_->hide();
}

bool TFormExtra::BootMode() const { return radioMode_->isChecked(); }

void TFormExtra::BtnSaveClick()
{
    // Every check runs even after one fails, so all failing fields show their notes at once; fail
    // clears ok.
    bool ok = true;
    auto fail = [&ok](QLabel* label, const ResString& text) {
        ShowNote(label, Tr(text));
        ok = false;
    };
    const QString name = editName_->text();
    const QString iso = editNameISO_->text();
    const int mode = comboMode_->currentIndex();
    if (name.isEmpty())
        fail(labelNameErr_, rsinsertname);
    else if (!MenuSafeName(name))
        fail(labelNameErr_, rsnamechars);
    if (iso.isEmpty()) {
        fail(labelNameISOErr_, rsinsertnameiso);
    } else {
        // Boot modes put the name on boot lines, which end at a blank.
        const bool bootLines = BootMode() && !(keepStoredKind_ && radioDerivata_->isChecked());
        // A kept stored kind accepts .iso, .img and .efi, while EFI mode accepts only .efi; for
        // example, "tool.iso" fails in EFI mode and "tool.efi" passes.
        QStringList endings{QStringLiteral(".iso"), QStringLiteral(".img")};
        if (keepStoredKind_)
            endings << QStringLiteral(".efi");
        else if (BootMode() && mode == ModeEfi)
            endings = {QStringLiteral(".efi")};
        if (!PlainFileName(iso, bootLines) || !EndsWithOneOf(iso, endings))
            fail(labelNameISOErr_, rsfalsenameiso);
    }
    // A derived entry needs a chosen base unless its stored kind is kept.
    if (radioDerivata_->isChecked() && !keepStoredKind_ && comboDerivata_->currentIndex() < 0)
        fail(labelDerivErr_, rschooseder);
    if (checkType_->isChecked() && comboType_->currentIndex() < 0)
        fail(labelTypeErr_, rschoosetype);
    // The home link gets its scheme from WithLinkScheme even when other checks fail, so the user
    // sees the changed text.
    if (!editHome_->text().isEmpty())
        editHome_->setText(WithLinkScheme(editHome_->text()));
    if (!ok)
        return;

    ExtraEntryValues v;
    v.name = name;
    v.nameISO = iso;
    v.derived = radioDerivata_->isChecked();
    v.derivata = v.derived ? comboDerivata_->currentText() : QString();
    // A mode index of -1 (no selection) is stored as 0.
    v.mode = std::max(0, mode);
    v.keepStoredKind = keepStoredKind_;
    v.hasTipo = checkType_->isChecked();
    v.tipo = v.hasTipo ? comboType_->currentText() : QString();
    v.version = editVersion_->text();
    v.linkDownload = editDown_->text();
    v.linkHome = editHome_->text();
    v.textHelp = editHelp_->text();
    v.note = editNote_->text();
    v.categories = SplitCategories(editCat_->text());

    SaveOutcome outcome;
    try {
        // Modify passes the entry's ID and extraction folder; add needs only the values.
        outcome = mode_ == kModify && entry_
                      ? ModifyExtraEntry(CatalogPath(), key_, v, entry_->ID, entry_->DirEstrazione)
                      : AddExtraEntry(CatalogPath(), key_, v);
    } catch (const UserEntryError& e) {
        WriteFailed(e.Text());
        return;
    }
    // Only Saved sets the result and closes; a name or ISO name already in use shows under its
    // field and leaves the dialog open.
    switch (outcome) {
    case SaveOutcome::Saved:
        result_.saved = true;
        accept();
        break;
    case SaveOutcome::NameTaken:
        ShowNote(labelNameErr_, Tr(rsnameass));
        break;
    case SaveOutcome::IsoNameTaken:
        ShowNote(labelNameISOErr_, Tr(rsnameisoass));
        break;
    }
}
