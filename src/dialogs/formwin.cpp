/*
 * The "Add Windows" dialog records a further image path beside a Windows template entry. FormShow
 * fills the name from the template. Choose opens a file picker and refuses an image already
 * recorded in iso_loaded.xml for key_. Save checks the name and the path, asks the Windows catalog
 * whether the name or file name is taken, and only then calls AddWinIsoEntry, whose returned ID
 * goes into the result that Run hands back. Every UserEntryError goes to WriteFailed and leaves
 * the dialog open.
 */
#include "dialogs/formwin.h"
#include "core/program_settings.h"

#include "core/catalog_readers.h"
#include "core/ui_prompts.h"
#include "dialogs/entry_form.h"
#include "dialogs/user_entries.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormWIN::TFormWIN(const QString& appDir, const QString& key, UiPrompts& prompts, const Software& templateEntry,
                   QWidget* parent)
    : TEntryDialog(appDir, prompts, "FormWIN", QStringLiteral("Add Windows"), {430, 300}, parent), key_(key),
      template_(templateEntry)
{
    labelNameErr_ = MakeErrorLabel(this, "LabelNameErr");
    labelISOErr_ = MakeErrorLabel(this, "LabelISOErr");
    EntryFields& fields = Fields();
    editName_ = fields.AddEdit("EditName", QStringLiteral("Name"), labelNameErr_);
    editISO_ = new QLineEdit(this);
    editISO_->setObjectName(QStringLiteral("EditISO"));
    btnChoose_ = new QPushButton(this);
    btnChoose_->setObjectName(QStringLiteral("BtnChoose"));
    auto* isoRow = new QWidget(this);
    auto* isoLay = new QHBoxLayout(isoRow);
    isoLay->setContentsMargins(0, 0, 0, 0);
    isoLay->addWidget(editISO_, 1);
    isoLay->addWidget(btnChoose_);
    fields.AddWidget(isoRow, QStringLiteral("ISO"));
    fields.AddUnderField(labelISOErr_);
    // Any change to the path, including one made by Choose, hides an earlier note under it.
    connect(editISO_, &QLineEdit::textChanged, labelISOErr_, &QWidget::hide);
    editHelp_ = fields.AddEdit("EditHelp", QStringLiteral("Text Help"));
    AddButtons();
    connect(btnChoose_, &QPushButton::clicked, this, &TFormWIN::BtnChooseClick);
}

QString TFormWIN::IsoLoadedPath() const { return ProgramFolder() + "/CFG/iso_loaded.xml"; }
QString TFormWIN::CatalogPath() const { return ProgramFolder() + "/CFG/" + WindowsCatalogName; }

void TFormWIN::FormShow()
{
    // Each show resets the name to the template's name, overwriting what was typed, and then lets
    // the base class finish.
    editName_->setText(template_.Name);
    btnChoose_->setText(Tr(rschoose));
    TEntryDialog::FormShow();
}

void TFormWIN::BtnChooseClick()
{
    // For "/data/win.iso" the picker starts in "/data". An empty field, or a folder that no longer
    // exists, falls back to the stored ISO directory, which defaults to "<current dir>/ISO".
    QString start = QFileInfo(editISO_->text()).absolutePath();
    if (editISO_->text().isEmpty() || !QFileInfo(start).isDir())
        start = ProgramSettings(ProgramFolder()).Read(Setting::IsoDirectory, QDir::currentPath() + "/ISO");
    const auto chosen = Prompts().chooseFile(ImageFileChoice(Tr(rsloadiso), start));
    if (!chosen)
        return;
    try {
        // An image already recorded is refused when it is picked; the field keeps its previous
        // text.
        if (IsoPathLoaded(IsoLoadedPath(), key_, *chosen)) {
            ShowNote(labelISOErr_, Tr(rsnameisoass));
            return;
        }
    } catch (const UserEntryError& e) {
        WriteFailed(e.Text());
        return;
    }
    editISO_->setText(*chosen);
}

void TFormWIN::BtnSaveClick()
{
    bool ok = true;
    const QString name = editName_->text();
    const QString iso = editISO_->text();
    if (name.isEmpty()) {
        ShowNote(labelNameErr_, Tr(rsinsertname));
        ok = false;
    } else if (!MenuSafeName(name)) {
        ShowNote(labelNameErr_, Tr(rsnamechars));
        ok = false;
    }
    // The file name is the text after the last '/': "/isos/win10.iso" gives "win10.iso". With no
    // '/' at all, lastIndexOf gives -1 and mid(0) returns the whole text.
    const QString fileName = iso.mid(iso.lastIndexOf(QLatin1Char('/')) + 1);
    // The path checks run in order, so only the first failing one sets the note: empty, then not
    // absolute, then a bad file name or an extension other than .iso or .img.
    if (iso.isEmpty()) {
        ShowNote(labelISOErr_, Tr(rsinsertnameiso));
        ok = false;
    } else if (!iso.startsWith(QLatin1Char('/'))) {
        // A bare name would be bound to the root folder.
        ShowNote(labelISOErr_, Tr(rsisopathabs));
        ok = false;
    } else if (!PlainFileName(fileName, false) ||
               !EndsWithOneOf(iso, {QStringLiteral(".iso"), QStringLiteral(".img")})) {
        ShowNote(labelISOErr_, Tr(rsfalsenameiso));
        ok = false;
    }
    if (!ok)
        return;
    try {
        // 1 means the name is taken and 2 the file name; any other value lets the add go ahead.
        // Nothing is written before this check passes.
        switch (WinNameInCatalog(CatalogPath(), key_, name, fileName)) {
        case 1:
            ShowNote(labelNameErr_, Tr(rsnameass));
            return;
        case 2:
            ShowNote(labelISOErr_, Tr(rsnameisoass));
            return;
        default:
            break;
        }
        // The new entry goes to iso_loaded.xml, not to the catalog that was just checked, and its
        // ID is kept for the caller.
        result_.id = AddWinIsoEntry(IsoLoadedPath(), key_, template_, {name, iso, editHelp_->text()});
    } catch (const UserEntryError& e) {
        WriteFailed(e.Text());
        return;
    }
    result_.saved = true;
    accept();
}

WinFormResult TFormWIN::Run(const QString& appDir, const QString& key, UiPrompts& prompts,
                            const Software& templateEntry, QWidget* owner)
{
    TFormWIN dialog(appDir, key, prompts, templateEntry, owner);
    return ShowModal(dialog).Result();
}
