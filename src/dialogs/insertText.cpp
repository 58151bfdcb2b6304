/*
 * A small settings dialog whose content depends on a mode word. A static table maps each word to
 * two functions. The show function fills the title, the description and the fields from the stored
 * settings when the dialog appears. The save function checks the typed text, writes it and records
 * the saved value. "ISO" and "USB" edit a boot timeout kept in tenths of a second, "memoryRAM" the
 * QEMU memory in MB, and "proxy" a user name in the settings plus a password in the secret store.
 * RegisterMode adds or replaces words. An unknown word shows the bare dialog, and Save then does
 * nothing.
 */
#include "dialogs/insertText.h"
#include "core/program_settings.h"

#include "core/secret_store.h"
#include "core/ui_prompts.h"
#include "core/utils.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {

const QString kIso = QStringLiteral("ISO");
const QString kUsb = QStringLiteral("USB");

void SettingsTitle(TInsertText& d, const ResString& title) { d.setWindowTitle(Tr(title)); }

// "ISO" and "USB" share one show/save pair, and the mode word picks which stored timeout they use.
const IntSetting& BootTimeout(const TInsertText& d)
{
    return d.ModeWord() == kIso ? Setting::TimeoutIso : Setting::TimeoutUsb;
}

// "ISO" and "USB": the stored tenths shown as seconds.
void ShowBootTimeout(TInsertText& d)
{
    SettingsTitle(d, rstitletout);
    d.LabelDescr()->setText(FormatRes(rssettimeoutboot, "%s", {d.ModeWord()}));
    // The timeout is stored in tenths, so 55 shows as "5.5" and 50 as "5".
    const int tenths = ProgramSettings(d.ProgramFolder()).Read(BootTimeout(d));
    d.EditText()->setText(TimeoutSecondsText(tenths));
}

bool SaveBootTimeout(TInsertText& d)
{
    // On a parse failure nothing is written, and returning false keeps the dialog open.
    const auto tenths = ParseTimeoutSeconds(d.EditText()->text());
    if (!tenths) {
        d.Prompts().message(d.windowTitle(), Tr(rsinvalidfn), Severity::Warning);
        return false;
    }
    ProgramSettings(d.ProgramFolder()).Write(BootTimeout(d), *tenths);
    // The recorded value is in tenths: typing "5.5" records "55".
    d.SetSavedValue(QString::number(*tenths));
    return true;
}

void ShowQemuMemory(TInsertText& d)
{
    SettingsTitle(d, rssettitleram);
    d.LabelDescr()->setText(Tr(rssetmemoryram) + "\n" + Tr(rsexampleram));
    d.EditText()->setText(QString::number(ProgramSettings(d.ProgramFolder()).Read(Setting::QemuMemory)));
}

bool SaveQemuMemory(TInsertText& d)
{
    // Out-of-range memory is rejected the same way as text that is not a number: a warning, and
    // the stored value is kept.
    const auto mb = ParseQemuMemory(d.EditText()->text());
    if (!mb) {
        d.Prompts().message(d.windowTitle(), Tr(rsinvalidfn), Severity::Warning);
        return false;
    }
    ProgramSettings(d.ProgramFolder()).Write(Setting::QemuMemory, *mb);
    d.SetSavedValue(QString::number(*mb));
    return true;
}

// The password is typed into a masked field and goes to the secret store,
// never into VELKO.ini.
void ShowProxyCredentials(TInsertText& d)
{
    SettingsTitle(d, rssetproxy);
    d.LabelDescr()->setText(Tr(rssetproxyuser));
    // The proxy mode widens the user field from the default 200 to 300 pixels to match the wide
    // password field.
    d.EditText()->setFixedWidth(300);
    d.EditText()->setText(ProgramSettings(d.ProgramFolder()).Read(Setting::ProxyUser));
    d.ShowSecondField(true);
    d.LabelDescr2()->setText(Tr(rssetproxypass));
    d.EditText2()->setEchoMode(QLineEdit::Password);
    // The keyring may first ask the user to unlock it: the dialog is there
    // meanwhile, and a password typed before the answer stays.
    const QPointer<TInsertText> dialog(&d);
    // late tells the callback whether Read has already returned. If the answer comes inside Read,
    // late is still false and no refit is done, because the dialog is not on screen yet. If the
    // answer comes later, it is true and the dialog refits for the note. The shared_ptr keeps the
    // flag alive for a late answer.
    const auto late = std::make_shared<bool>(false);
    ProgramSecrets().Read(ProxyPasswordKey, [dialog, late](const std::optional<QString>& kept) {
        if (!dialog)
            return;
        // isModified is set once the user has typed, so a password entered while the keyring was
        // locked is not overwritten by the stored one.
        if (!dialog->EditText2()->isModified())
            dialog->EditText2()->setText(kept.value_or(QString()));
        dialog->LabelNote()->setText(Tr(ProgramSecrets().Persistent() ? rsproxykeyring : rsproxythisrun));
        dialog->LabelNote()->show();
        // Shown already: the note needs its room.
        if (*late)
            dialog->FitToContent();
    });
    *late = true;
}

bool SaveProxyCredentials(TInsertText& d)
{
    const QString user = d.EditText()->text();
    const QString password = d.EditText2()->text();
    if (user.isEmpty() || password.isEmpty()) {
        d.Prompts().message(d.windowTitle(), Tr(rsincomparam), Severity::Warning);
        return false;
    }
    ProgramSettings settings(d.ProgramFolder());
    settings.Write(Setting::ProxyUser, user);
    // A password left in the settings file is removed, so after saving it is kept only in the
    // secret store.
    if (settings.Has(Setting::ProxyPassword))
        settings.Remove(Setting::ProxyPassword);
    ProgramSecrets().Write(ProxyPasswordKey, password);
    d.SetSavedValue(user);
    return true;
}

QHash<QString, TInsertText::Mode>& Modes()
{
    // The table is a function-local static built on first use, and RegisterMode changes this same
    // table.
    static QHash<QString, TInsertText::Mode> modes{
        {kIso, {ShowBootTimeout, SaveBootTimeout}},
        {kUsb, {ShowBootTimeout, SaveBootTimeout}},
        {QStringLiteral("memoryRAM"), {ShowQemuMemory, SaveQemuMemory}},
        {QStringLiteral("proxy"), {ShowProxyCredentials, SaveProxyCredentials}},
    };
    return modes;
}

} // namespace

QString TimeoutSecondsText(int tenths)
{
    // 30 gives "3", 35 gives "3.5" and 5 gives "0.5"; a whole number of seconds is shown without a
    // decimal.
    if (tenths % 10 == 0)
        return QString::number(tenths / 10);
    return QString::number(tenths / 10.0, 'f', 1);
}

std::optional<int> ParseTimeoutSeconds(const QString& text)
{
    // The pattern accepts up to five digits and at most one decimal after '.' or ','. So "2,5"
    // gives 25 tenths, while "2.55", "-1" and empty text fail.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,5})(?:[.,](\\d))?\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int tenths = m.captured(1).toInt() * 10 + (m.captured(2).isEmpty() ? 0 : m.captured(2).toInt());
    // The limit is compared in tenths. Five digits times ten stays well inside int, so the product
    // cannot overflow.
    if (tenths > MaxBootTimeoutSeconds * 10)
        return std::nullopt;
    return tenths;
}

std::optional<int> ParseQemuMemory(const QString& text)
{
    // Only up to six unsigned digits match, so negative or fractional sizes fail before the
    // MinQemuMemoryMb to MaxQemuMemoryMb range check.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,6})\\s*$"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int mb = m.captured(1).toInt();
    if (mb < MinQemuMemoryMb || mb > MaxQemuMemoryMb)
        return std::nullopt;
    return mb;
}

// insert replaces the pair of a word that is already present.
void TInsertText::RegisterMode(const QString& word, const Mode& mode) { Modes().insert(word, mode); }

bool TInsertText::HasMode(const QString& word) { return Modes().contains(word); }

// This constructor sets neither a mode nor prompts, so FormShow fills nothing and Save returns at
// once.
TInsertText::TInsertText(QWidget* parent) : TVelkoDialog(QCoreApplication::applicationDirPath(), parent) { Build(); }

TInsertText::TInsertText(const QString& appDir, const QString& mode, UiPrompts& prompts, QWidget* parent)
    : TVelkoDialog(appDir, parent), mode_(mode), prompts_(&prompts)
{
    result_.mode = mode;
    Build();
}

TInsertText::TInsertText(const QString& appDir, const QString& mode, const SoftwarePtr& entry, const QStringList& keys,
                         UiPrompts& prompts, QWidget* parent)
    : TInsertText(appDir, mode, prompts, parent)
{
    entry_ = entry;
    keys_ = keys;
}

namespace {
constexpr ResString kInsertTextCaptions[] = {
    {"rsinserttitle", "Settings"},
    {"rsinsertdefault", "Default"},
};
} // namespace

void TInsertText::Build()
{
    setObjectName(QStringLiteral("InsertText"));
    setWindowTitle(QStringLiteral("Settings"));
    SetCaptions(kInsertTextCaptions);
    // The title bar has a close button, and closing ends the dialog like Clear, without saving.
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetStartSize({420, 190});

    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(200);
        return e;
    };
    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    labelDescr_ = label("LabelDescr");
    editText_ = edit("EditText");
    default1_ = button("Default1");
    default1_->setText(QStringLiteral("Default"));
    labelDescr2_ = label("LabelDescr2");
    editText2_ = edit("EditText2");
    default2_ = button("Default2");
    default2_->setText(QStringLiteral("Default"));
    labelNote_ = label("LabelNote");
    QFont italic = labelNote_->font();
    italic.setItalic(true);
    labelNote_->setFont(italic);
    const SaveClearButtons buttons = MakeSaveClearButtons(this);
    btnSave_ = buttons.save;
    btnClear_ = buttons.clear;
    // The second row and the note start hidden. ShowSecondField reveals the row, and the password
    // callback shows the note.
    for (QWidget* hidden : std::initializer_list<QWidget*>{default1_, labelDescr2_, editText2_, default2_, labelNote_})
        hidden->hide();

    SetFrameMargins(18, 16, 18, 14);
    auto* lay = new QVBoxLayout(Body());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    lay->addWidget(labelDescr_);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(editText_);
    row1->addWidget(default1_);
    row1->addStretch(1);
    lay->addLayout(row1);
    lay->addWidget(labelDescr2_);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(editText2_);
    row2->addWidget(default2_);
    row2->addStretch(1);
    lay->addLayout(row2);
    lay->addWidget(labelNote_);
    lay->addStretch(1);
    SetFoot(buttons.row);

    connect(btnSave_, &QPushButton::clicked, this, &TInsertText::BtnSaveClick);
    connect(btnClear_, &QPushButton::clicked, this, &TInsertText::BtnClearClick);
}

void TInsertText::ShowSecondField(bool wide)
{
    labelDescr2_->show();
    editText2_->show();
    if (wide)
        editText2_->setFixedWidth(300);
}

void TInsertText::FormShow()
{
    // For an unknown mode, or one without a show function, the fields stay empty under the title
    // "Settings".
    const auto it = Modes().constFind(mode_);
    if (it != Modes().constEnd() && it->show)
        it->show(*this);
    btnSave_->setText(Tr(rssave));
    btnClear_->setText(Tr(rsclear));
    // Selecting all lets typing replace the shown value at once.
    editText_->setFocus();
    editText_->selectAll();
}

void TInsertText::BtnSaveClick()
{
    const auto it = Modes().constFind(mode_);
    // Without prompts the save functions could not report a bad value, so Save does nothing.
    if (it == Modes().constEnd() || !it->save || !prompts_)
        return;
    if (!it->save(*this))
        return;
    // saved is set only after the mode's save has written its value and returned true.
    result_.saved = true;
    accept();
}

void TInsertText::BtnClearClick() { reject(); }

// The result carries the mode word, and saved is true only after a successful Save.
InsertTextResult TInsertText::Run(const QString& appDir, const QString& mode, UiPrompts& prompts, QWidget* owner)
{
    TInsertText dialog(appDir, mode, prompts, owner);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
    return dialog.Result();
}
