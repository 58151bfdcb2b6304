// Every text the window and its dialogs show, in English and in Italian: the
// program started on a copy of its folder, every page, menu and dialog
// opened as the user opens them (questions answered by the scripted
// prompts), and every visible widget's texts walked at the default, the
// smallest and the largest font size. A text must be a message of the
// template (in its language), a proper name or a value; and it must fit.
#include "bootmenu/menu_common.h"
#include "build_fixture.h"
#include "builder/bootable.h"
#include "builder/rule_context.h"
#include "builder/target_check.h"
#include "core/housekeeping.h"
#include "core/ini.h"
#include "core/leftover_sweep.h"
#include "core/logs.h"
#include "core/po_file.h"
#include "dialogs/buildvhd.h"
#include "dialogs/formbl.h"
#include "dialogs/formextra.h"
#include "dialogs/formextraitem.h"
#include "dialogs/formhash.h"
#include "dialogs/forminfo.h"
#include "dialogs/formlicense.h"
#include "dialogs/formother.h"
#include "dialogs/formsd.h"
#include "dialogs/formverificalink.h"
#include "dialogs/formwin.h"
#include "dialogs/insertText.h"
#include "dialogs/setpersistence.h"
#include "dialogs/vga.h"
#include "chosen_drive.h"
#include "emulated_burner.h"
#include "every_dialog.h"
#include "ended_run.h"
#include "fake_sudo.h"
#include "mainwindow/controllers/burner_controller.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/download_controller.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/controllers/selection_report.h"
#include "mainwindow/controllers/settings_controller.h"
#include "mainwindow/formmain_startup.h"
#include "mainwindow/controllers/build_controller.h"
#include "mainwindow/formmain.h"
#include "mainwindow/models/catalog_model.h"
#include "mainwindow/pages/shape_image.h"
#include "mediatools/qemu_test.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <QAbstractButton>
#include <QFile>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// The messages of the shipped template and of the Italian translation.
struct Messages {
    QSet<QString> english;              // msgids
    QHash<QString, QString> italianOf;  // msgid -> msgstr
    QSet<QString> italian;              // msgstrs
    QList<QRegularExpression> patterns; // the language's texts with placeholders, as patterns
    bool inItalian = false;

    explicit Messages(bool italianWanted) : inItalian(italianWanted)
    {
        const PoReadResult tpl = ReadPoFile(AssembledProgramFolder() + "/languages/velko.en.po");
        const PoReadResult it = ReadPoFile(AssembledProgramFolder() + "/languages/velko.it.po");
        QHash<QString, QString> byContext;
        for (const PoEntry& e : it.entries)
            byContext.insert(e.context, e.str);
        for (const PoEntry& e : tpl.entries) {
            english << e.id;
            const QString str = byContext.value(e.context);
            italianOf.insert(e.id, str);
            italian << str;
            const QString shown = inItalian ? str : e.id;
            if (shown.contains('%'))
                patterns << Pattern(shown);
        }
    }
    static QRegularExpression Pattern(const QString& text)
    {
        static const QRegularExpression placeholder(QStringLiteral("%[sd%]"));
        QString re;
        qsizetype at = 0;
        for (auto m = placeholder.globalMatch(text); m.hasNext();) {
            const auto p = m.next();
            re += QRegularExpression::escape(text.mid(at, p.capturedStart() - at));
            re += p.captured() == QLatin1String("%d")   ? QStringLiteral("-?\\d+")
                  : p.captured() == QLatin1String("%%") ? QStringLiteral("%")
                                                        : QStringLiteral(".*");
            at = p.capturedEnd();
        }
        re += QRegularExpression::escape(text.mid(at));
        return QRegularExpression("^" + re + "$", QRegularExpression::DotMatchesEverythingOption);
    }
    bool Known(const QString& t) const
    {
        if (inItalian ? italian.contains(t) : english.contains(t))
            return true;
        // An English text whose Italian is the same word.
        if (inItalian && english.contains(t) && italianOf.value(t) == t)
            return true;
        for (const QRegularExpression& p : patterns)
            if (p.match(t).hasMatch())
                return true;
        return false;
    }
    // An English message shown where its Italian differs.
    bool Untranslated(const QString& t) const
    {
        return inItalian && english.contains(t) && !italian.contains(t) && italianOf.value(t) != t;
    }
};

// The pieces of the Italian translations (between their placeholders and
// line breaks) long enough to be Italian alone, that text holds: the day log
// must hold none.
QStringList ItalianPiecesIn(const QString& text)
{
    const PoReadResult it = ReadPoFile(AssembledProgramFolder() + "/languages/velko.it.po");
    QStringList found;
    for (const PoEntry& e : it.entries) {
        if (e.str == e.id)
            continue;
        static const QRegularExpression cut(QStringLiteral("%[sd%]|[\r\n]"));
        for (const QString& raw : e.str.split(cut, Qt::SkipEmptyParts)) {
            const QString piece = raw.trimmed();
            // A piece the English says as well (a path, a name) proves nothing.
            if (piece.size() >= 15 && !e.id.contains(piece) && text.contains(piece) && !found.contains(piece))
                found << piece;
        }
    }
    return found;
}

// Proper names and values: the program's name and version, numbers, sizes,
// dates in figures (a month's name is a word of a language), paths,
// addresses, the language codes, the formats and cards the QEMU dialogs
// offer, the boot modes of the Extra editor.
bool IsNameOrValue(const QString& t)
{
    static const QStringList names = {
        "VELKO Tallimor",
        "VELKO",
        "QEMU",
        "MD5",
        "SHA-1",
        "SHA1",
        "www",
        "f",
        "t",
        "in",
        "@",
        "MD5 :",
        "SHA1 :",
        "Facebook",
        "Twitter",
        "LinkedIn",
        "qcow2",
        "raw",
        "vmdk",
        "vdi",
        "vpc",
        "vhdx",
        "qed",
        "std",
        "cirrus",
        "vmware",
        "qxl",
        "virtio",
        "none",
        "en",
        "it",
        "de",
        "GRUB2",
        "GRUB",
        "memdisk",
        "Mb",
        "ISO",
        "USB",
    };
    if (names.contains(t))
        return true;
    static const QRegularExpression value(
        QStringLiteral("^(VELKO Tallimor [0-9.]+.*|[-+0-9.,:/ %]+( "
                       "?(b|Kb|Mb|MB|Gb|GB|Tb|KB|kB|B|bytes|s|ms))?|/.*|https?://.*|mailto:.*|"
                       "\\S+@\\S+|[0-9a-f]{32,40}|[A-Z]|[0-9/.]+ [0-9:]+( [AP]M)?( [A-Z]{2,5})?)$"));
    return value.match(t).hasMatch();
}

struct Seen {
    QString where;
    QString text;
};

class Walker {
public:
    explicit Walker(const Messages& m) : messages_(m) {}

    void Text(const QString& where, const QString& raw)
    {
        QString all = raw;
        all.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
        if (Line(all.trimmed())) {
            untranslated_ << where + ": \"" + all.trimmed() + "\"";
            return;
        }
        if (Fine(all.trimmed()))
            return;
        // A text of several lines may be made of several messages.
        for (const QString& line : all.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
            if (Line(line.trimmed()))
                untranslated_ << where + ": \"" + line.trimmed() + "\"";
            else if (!Fine(line.trimmed()))
                unknown_ << where + ": \"" + line.trimmed() + "\"";
        }
    }
    // True when t is an English message whose Italian differs.
    bool Line(const QString& t) const { return messages_.Untranslated(t); }
    // A message, a name or value, a message followed by a value
    // ("Versione QEB: 01/12/2026 10:00", "Checking for updates..."), or a
    // label followed by its answer, both messages ("Spegnimento ISO: No").
    bool Fine(const QString& t) const
    {
        // A caption whose message ends in a blank before its value.
        if (t.isEmpty() || IsNameOrValue(t) || messages_.Known(t) || messages_.Known(t + ' '))
            return true;
        for (qsizetype cut = t.size() - 1; cut > 0; --cut) {
            const QString head = t.left(cut);
            const QString tail = t.mid(cut).trimmed();
            const bool label = messages_.Known(head) || messages_.Known(head.trimmed());
            if ((label || IsNameOrValue(head.trimmed())) &&
                (tail.isEmpty() || IsNameOrValue(tail) || tail == QLatin1String("...") ||
                 (label && messages_.Known(tail))))
                return true;
        }
        return false;
    }
    void Cut(const QString& where, const QString& text, int needed, int room)
    {
        if (needed > room)
            cut_ << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(where, text).arg(needed).arg(room);
    }

    // Every visible widget below root, and its texts.
    void Widgets(QWidget* root, const QString& label)
    {
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        if (root->isWindow())
            Text(label + " title", root->windowTitle());
        for (QWidget* w : all) {
            if (w != root && !w->isVisibleTo(root))
                continue;
            if (qobject_cast<QMenu*>(w))
                continue;
            const QString where = label + "/" +
                                  (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
            if (!w->toolTip().isEmpty())
                Text(where + " tip", w->toolTip());
            Widget(w, where);
        }
    }

    // Every action of every menu below root, shown or not.
    void Menus(QWidget* root)
    {
        for (QMenu* menu : root->findChildren<QMenu*>()) {
            Text("menu " + menu->objectName(), menu->title());
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || a->menu() || a->property("languageItem").toBool())
                    continue;
                const QString where = "menu item " + a->objectName();
                Text(where, a->text());
                QString plain = a->text();
                plain.remove('&');
                if (a->toolTip() != plain)
                    Text(where + " tip", a->toolTip());
            }
        }
    }

    QStringList untranslated_, unknown_, cut_;

private:
    void Widget(QWidget* w, const QString& where)
    {
        const QFontMetrics fm = w->fontMetrics();
        if (auto* image = qobject_cast<TImage*>(w)) {
            Text(where, image->caption());
            Cut(where, image->caption(), image->CaptionWidth(), image->width() - 2);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
                return;
            // The entry's name and the file's path are values.
            if (l->objectName() != QLatin1String("LabelNameISO") && l->objectName() != QLatin1String("LabelISO"))
                Text(where, l->text());
            const int room = l->contentsRect().width() - 2 * l->margin() - std::max(l->indent(), 0);
            if (l->wordWrap())
                Cut(where, l->text(), l->heightForWidth(l->width()), l->height());
            else
                for (const QString& line : l->text().split('\n'))
                    Cut(where, line, fm.horizontalAdvance(line), room);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (b->text().isEmpty())
                return;
            Text(where, b->text());
            QString text = b->text();
            text.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
            const int needed = fm.horizontalAdvance(text);
            if (auto* tool = qobject_cast<QToolButton*>(b)) {
                if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly)
                    Cut(where, text, tool->sizeHint().width(), tool->width());
            } else {
                QStyleOptionButton opt;
                opt.initFrom(b);
                opt.text = text;
                QStyle::SubElement element = QStyle::SE_PushButtonContents;
                int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
                if (qobject_cast<QCheckBox*>(b))
                    element = QStyle::SE_CheckBoxContents;
                else if (qobject_cast<QRadioButton*>(b))
                    element = QStyle::SE_RadioButtonContents;
                Cut(where, text, needed + icon, b->style()->subElementRect(element, &opt, b).width());
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (!e->placeholderText().isEmpty()) {
                Text(where + " hint", e->placeholderText());
                const int icons = int(e->actions().size()) + (e->isClearButtonEnabled() ? 1 : 0);
                Cut(where + " hint", e->placeholderText(), fm.horizontalAdvance(e->placeholderText()),
                    e->width() - 12 - 24 * icons);
            }
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            Text(where, g->title());
            Cut(where, g->title(), fm.horizontalAdvance(g->title()) + 8, g->width());
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
            // The license and the report hold the file's and the jobs' words.
            if (m->isReadOnly() && m->objectName() != QLatin1String("MemoLic") &&
                m->objectName() != QLatin1String("ReportEdit"))
                Text(where, m->toPlainText());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                Text(where + " tab", tabs->tabText(i));
                Cut(where + " tab", tabs->tabText(i),
                    tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) +
                        tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs),
                    tabs->tabRect(i).width());
            }
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            // A category box holds the catalogs' own words after its caption.
            // The Extra editor's lists hold the base entries, the boot modes
            // and the menu types it stores as they stand; the drive box holds
            // the drives.
            static const QStringList values = {"ComboDerivata", "ComboMode", "ComboType", "USBCombo"};
            if (values.contains(c->objectName()))
                return;
            const bool categories = c->objectName().endsWith(QLatin1String("ComboCat"));
            for (int i = 0; i < (categories ? std::min(1, c->count()) : c->count()); ++i)
                Text(where + " item", c->itemText(i));
        } else if (auto* view = qobject_cast<QTreeView*>(w)) {
            QAbstractItemModel* model = view->model();
            for (int col = 0; model && col < model->columnCount(); ++col) {
                if (view->isColumnHidden(col))
                    continue;
                const QString caption = model->headerData(col, Qt::Horizontal).toString();
                Text(where + " header", caption);
                if (!caption.isEmpty() && view->header()->sectionResizeMode(col) != QHeaderView::Stretch)
                    Cut(where + " header", caption,
                        view->header()->fontMetrics().horizontalAdvance(caption) +
                            2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view->header()),
                        view->header()->sectionSize(col));
                Text(where + " header tip", model->headerData(col, Qt::Horizontal, Qt::ToolTipRole).toString());
            }
        }
    }

    const Messages& messages_;
};

// What a dialog's public entry point shows: walked once it is up, then
// closed as the user would close it.
void WalkModal(Walker& walk, const QString& label, const std::function<void()>& open,
               const std::function<void(QDialog&)>& close = {})
{
    EXPECT_TRUE(WhileModal(
        open, [&](QDialog& d) { walk.Widgets(&d, label); }, close))
        << label.toStdString();
}

// The program started on its folder as start-up does, in a language and at
// a font size (none: the default size); not a first start.
std::unique_ptr<TFormMain> StartProgram(const AppCopy& app, const QString& language, std::optional<int> textsize,
                                        const std::shared_ptr<ScriptedPrompts>& prompts)
{
    IniFile ini(app.cfg("VELKO.ini"));
    ini.WriteString("Settings", "UEFI", "GRUB2");
    ini.WriteString("Settings", "PingHost", "127.0.0.1");
    ini.WriteString("Settings", "language", language);
    if (textsize)
        ini.WriteInteger("Settings", "textsize", *textsize);
    else if (ini.ValueExists("Settings", "textsize"))
        ini.DeleteKey("Settings", "textsize");
    auto form = std::make_unique<TFormMain>(WithPrompts(MakeProgramContext(app.path(), prompts), prompts));
    EXPECT_TRUE(FormCreate(*form, QDate::currentDate())) << AllMessages(*prompts).toStdString();
    return form;
}

class TranslationsWalk : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { ApplyLanguage(QString(), QString()); }

    bool Italian() const { return QLatin1String(GetParam()) == QLatin1String("it"); }

    void Start(std::optional<int> textsize)
    {
        form.reset();
        form = StartProgram(app, QString::fromLatin1(GetParam()), textsize, prompts);
    }

    void WalkEverything(Walker& walk, const QString& size)
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->FormActivate();
        for (int page = 0; page <= 6; ++page) {
            form->ImageClick(page);
            QApplication::processEvents();
            walk.Widgets(form.get(), QStringLiteral("%1 page %2").arg(size).arg(page));
        }
        // Report > Settings: its headings and labels, each with its value.
        form->readSetClick();
        const QStringList report = form->ReportText().split(QLatin1Char('\n'));
        EXPECT_GT(report.size(), 30);
        for (const QString& line : report)
            walk.Text(size + " settings report", line);
        form->btnClearReportClick();
        walk.Menus(form.get());

        for (const DialogOpener& d : EveryDialog(*form, app.path(), *prompts))
            WalkModal(walk, size + " " + d.name, d.open, d.close);
        form->hide();
    }

    void Check(const Walker& walk)
    {
        EXPECT_TRUE(walk.untranslated_.isEmpty()) << "English where Italian is due:\n"
                                                  << walk.untranslated_.join('\n').toStdString();
        EXPECT_TRUE(walk.unknown_.isEmpty()) << "texts in no message:\n" << walk.unknown_.join('\n').toStdString();
        EXPECT_TRUE(walk.cut_.isEmpty()) << "texts that do not fit:\n" << walk.cut_.join('\n').toStdString();
        // What the prompts were told during the walk is in the language too.
        Walker told(messages);
        for (const ScriptedPrompts::Call& c : prompts->Calls()) {
            told.Text("prompt title", c.title);
            if (c.kind != QLatin1String("message") && c.kind != QLatin1String("confirm"))
                continue;
            told.Text("prompt text", c.text);
        }
        EXPECT_TRUE(told.untranslated_.isEmpty()) << told.untranslated_.join('\n').toStdString();
        EXPECT_TRUE(told.unknown_.isEmpty()) << told.unknown_.join('\n').toStdString();
    }

    AppCopy app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    Messages messages{Italian()};
    std::unique_ptr<TFormMain> form;
};

} // namespace

TEST_P(TranslationsWalk, EveryTextIsAMessageInTheLanguageAndFitsAtEveryFontSize)
{
    Walker walk(messages);
    // The default size, then the smallest and the largest the font commands give.
    for (const std::optional<int> size : {std::optional<int>(), std::optional<int>(2), std::optional<int>(24)}) {
        Start(size);
        WalkEverything(walk, size ? QStringLiteral("size %1").arg(*size) : QStringLiteral("default size"));
    }
    Check(walk);
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationsWalk, ::testing::Values("en", "it"),
                         [](const auto& info) { return std::string(info.param); });

namespace {
class TranslationsSaid : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { SetLogFolder(app.path() + "/log"); }
    void TearDown() override
    {
        SetLogFolder(previousLog);
        ApplyLanguage(QString(), QString());
    }
    const QString previousLog = LogFolder();
    AppCopy app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    Messages messages{QLatin1String(GetParam()) == QLatin1String("it")};
};
} // namespace

// What the window and its jobs say besides their captions: the close
// question naming a running job, refusals of a download, a QEMU test and a
// drive check, the report lines of a failed or ended build, what recovery
// found on a drive, a path check's message. Each is reached as the program
// reaches it, in the language.
TEST_P(TranslationsSaid, JobsRefusalsAndReportLinesAreMessagesInTheLanguage)
{
    const std::unique_ptr<TFormMain> started = StartProgram(app, QString::fromLatin1(GetParam()), std::nullopt,
                                                            prompts);
    TFormMain& form = *started;
    prompts->Clear();
    QStringList said; // "where: text"
    auto report = [&](const QString& where) {
        said << where + ": " + form.ReportText();
        form.btnClearReportClick();
    };

    // The close question while the burner erases, then burns.
    auto* burner = form.findChild<BurnerController*>(QStringLiteral("BurnerController"));
    ASSERT_NE(burner, nullptr);
    for (const char* operation : {"erase", "burn"}) {
        emit burner->jobStarted(QString::fromLatin1(operation));
        form.close(); // the scripted prompts answer no
        BurnOutcome outcome;
        outcome.operation = QString::fromLatin1(operation);
        emit burner->jobFinished(outcome);
    }
    const QList<ScriptedPrompts::Call> asked = prompts->CallsOf(QStringLiteral("confirm"));
    ASSERT_EQ(asked.size(), 2);
    // The job's name is a message too, not only the sentence around it.
    auto shown = [&](const char* english) {
        return messages.inItalian ? messages.italianOf.value(QString::fromLatin1(english))
                                  : QString::fromLatin1(english);
    };
    EXPECT_TRUE(asked[0].text.startsWith(shown("The disc erase") + " ")) << asked[0].text.toStdString();
    EXPECT_TRUE(asked[1].text.startsWith(shown("The disc burn") + " ")) << asked[1].text.toStdString();

    // A link that is no web address is not downloaded.
    auto entry = std::make_shared<Software>();
    entry->ID = QStringLiteral("s-ftp");
    entry->Name = QStringLiteral("Ftp Linux");
    entry->LinkDownload = QStringLiteral("ftp://127.0.0.1/ftp.iso");
    form.Downloads().AddDownload(entry, false);

    // A build that failed without a reason of its own, an image not built, a drive built.
    form.btnClearReportClick();
    form.Build().OnBuildFailed();
    said << "panel: " + form.StatusPanelText(1);
    report(QStringLiteral("failed build"));
    form.Build().OnIsoBuilt(app.path() + "/missing.iso");
    report(QStringLiteral("ISO not built"));
    form.Build().OnUsbBuilt(false);
    report(QStringLiteral("USB built"));

    // The QEMU test's refusals, the bootable step's, recovery's report.
    QemuSettings q;
    QemuTestRun run;
    said << "qemu: " + QemuTestArguments(q, run).error.shown;
    q.vga = QStringLiteral("bogus");
    said << "qemu: " + QemuTestArguments(q, run).error.shown;
    said << "qemu usb: " + UsbTestRefusal(QStringLiteral("/dev/sdz9"), QStringLiteral("/media/x"), {}, QString()).shown;
    bootable::UsbTarget target;
    target.MountPoint = app.path() + "/not-mounted";
    target.Device = QStringLiteral("/dev/sdz1");
    said << "target: " + bootable::TargetMismatch(target, bootable::TargetView{}).shown;
    const EndedRun ended;
    ended.Record(app.path() + "/Temp");
    WriteWholeFile(app.path() + "/Temp/" + ended.Name(".a.iso"), "part");
    WriteWholeFile(app.path() + "/Temp/.b.iso.velko-part", "part");
    const auto recovery = [&](const Said& l) { said << "recovery: " + l.shown; };
    leftovers::TellSwept(leftovers::SweepFolder(app.path() + "/Temp", recovery), recovery);
    // A path the program cannot use.
    CheckPath(app.path() + "/with space", Said(QStringLiteral("ISO")), *prompts);

    // Lines put together before they are shown: ISO bindings that do not
    // decipher, a drive record that is no XML, a file a rule cannot write.
    WriteWholeFile(app.cfg("iso_loaded.xml"), "this is no enciphered list\n");
    form.Tabs().LoadExtraTab();
    const QString bindingsBox = prompts->Messages().value(prompts->Messages().size() - 1);
    const QString record = app.path() + "/software.xml";
    WriteWholeFile(record, "<no xml");
    MenuContext menu;
    QString recordLine;
    menu.callbacks.report = [&recordLine](const QString& l) { recordLine = l; };
    ReadDriveRecord(record, &menu);
    said << "drive record: " + recordLine;
    const QString notWritten = QString::fromUtf8(CannotWrite(record, QStringLiteral("No space left")).what());
    said << "rule: " + notWritten;
    struct Line {
        const char* where;
        QString said, english, italian; // what was said begins with the text of its language
    };
    const Line lines[] = {
        {"ISO bindings", bindingsBox,
         "The ISO bindings in " + app.cfg("iso_loaded.xml") +
             " cannot be read: it does not decipher with the program's key.\nThe catalogs are shown without their "
             "ISO files; the file is left as it is.",
         "Le associazioni delle ISO in " + app.cfg("iso_loaded.xml") +
             " non possono essere lette: non si decifra con la chiave del programma.\nI cataloghi sono mostrati "
             "senza i loro file ISO; il file è lasciato com'è."},
        {"drive record", recordLine, "Drive record " + record + " unreadable, treated as absent: ",
         "Registro dell'unità " + record + " illeggibile, considerato assente: "},
        {"rule", notWritten, "Cannot write " + record + ": No space left",
         "Impossibile scrivere " + record + ": No space left"},
    };
    for (const Line& l : lines)
        EXPECT_TRUE(l.said.startsWith(messages.inItalian ? l.italian : l.english))
            << l.where << ": " << l.said.toStdString();

    Walker told(messages);
    for (const QString& s : said) {
        const qsizetype colon = s.indexOf(QStringLiteral(": "));
        EXPECT_FALSE(s.mid(colon + 2).trimmed().isEmpty()) << s.toStdString();
        told.Text(s.left(colon), s.mid(colon + 2));
    }
    for (const ScriptedPrompts::Call& c : prompts->Calls()) {
        told.Text(QStringLiteral("prompt title"), c.title);
        told.Text(QStringLiteral("prompt text"), c.text);
    }
    EXPECT_TRUE(told.untranslated_.isEmpty()) << "English where Italian is due:\n"
                                              << told.untranslated_.join('\n').toStdString();
    EXPECT_TRUE(told.unknown_.isEmpty()) << "texts in no message:\n" << told.unknown_.join('\n').toStdString();
    EXPECT_GE(prompts->Calls().size(), 5);

    // What was said reached the day log too, in English whatever the window speaks.
    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    EXPECT_TRUE(log.contains("Left by an ended run, removed: " + app.path() + "/Temp/" + ended.Name(".a.iso")))
        << log.toStdString();
    EXPECT_TRUE(ItalianPiecesIn(log).isEmpty()) << "Italian in the day log:\n"
                                                << ItalianPiecesIn(log).join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationsSaid, ::testing::Values("en", "it"),
                         [](const auto& info) { return std::string(info.param); });

namespace {
// A text as each language shows it.
struct Both {
    const char* english;
    const char* italian;
};

class TranslationsChoosers : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { ApplyLanguage(QString(), QString()); }
    bool Italian() const { return QLatin1String(GetParam()) == QLatin1String("it"); }
    QString In(const Both& b) const { return QString::fromUtf8(Italian() ? b.italian : b.english); }
    AppCopy app;
    std::shared_ptr<ScriptedPrompts> prompts = std::make_shared<ScriptedPrompts>();
    Messages messages{Italian()};
};

int RowOf(const CatalogListModel& model, const QString& id)
{
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.Entry(r) && model.Entry(r)->ID == id)
            return r;
    return -1;
}
} // namespace

// Every file chooser the window opens, as the user opens it, offers its
// filters under names in the language (each chooser cancelled, but the one
// that binds an entry's image); the row menu's first item says what a click
// does to the row's tick, and the build's size report heads its totals, in
// the language.
TEST_P(TranslationsChoosers, FileFiltersAndTheRowMenuSpeakTheLanguage)
{
    const std::unique_ptr<TFormMain> started = StartProgram(app, QString::fromLatin1(GetParam()), std::nullopt,
                                                            prompts);
    TFormMain& form = *started;
    prompts->Clear();
    for (const char* item :
         {"MenuFileISOIntegrity", "MenuFileCheckHash", "MenuFileCompHashText", "MenuExtraLoadMenuCFG",
          "MenuExtraLoadMenuLST", "MenuDownLoadList", "MenuHelpImportUpdate", "MenuQEMUSetVHD", "MenuTestISO"}) {
        form.Item(item)->setEnabled(true);
        form.Item(item)->trigger();
    }
    prompts->QueueFile(app.path() + "/VELKO_1"); // the first of the two images compared
    form.Item("MenuFileCompHashFile")->trigger();
    form.findChild<BurnerController*>(QStringLiteral("BurnerController"))->Burn(QStringLiteral("4 X"));
    Software windows;
    windows.ID = QStringLiteral("s-win-10-x64-ISO");
    windows.Name = QStringLiteral("Windows 10");
    Walker shown(messages);
    WalkModal(
        shown, QStringLiteral("TFormWIN"),
        [&] { TFormWIN::Run(app.path(), QStringLiteral("VelkoTallimorKey"), *prompts, windows, &form); },
        [](QDialog& dialog) {
            static_cast<TFormWIN&>(dialog).BtnChooseClick();
            dialog.reject();
        });
    ASSERT_TRUE(form.OpenPopupList(CatalogList::SoftEng, 0));
    form.Item("PopupSelectISOSE")->trigger();

    // The row menu before and after the row is ticked; its image is chosen
    // through the row menu's own chooser.
    CatalogListModel* utility = form.Tabs().Model(CatalogList::Utility);
    const int row = RowOf(*utility, QStringLiteral("s-uti-memtest86plus-01"));
    ASSERT_GE(row, 0);
    QStringList rowMenu;
    ASSERT_TRUE(form.OpenPopupList(CatalogList::Utility, row));
    rowMenu << form.Item("PopupItemCheck")->text();
    const QString image = app.path() + "/ISO/mt86plus_7.20_64.iso";
    WriteWholeFile(image, "image");
    prompts->QueueFile(image);
    form.Item("PopupSelectISO")->trigger();
    ASSERT_TRUE(utility->Entry(row)->IsBound()) << AllMessages(*prompts).toStdString();
    ASSERT_TRUE(utility->setData(utility->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(form.Selection().IsSelected(QStringLiteral("s-uti-memtest86plus-01")));
    ASSERT_TRUE(form.OpenPopupList(CatalogList::Utility, row));
    rowMenu << form.Item("PopupItemCheck")->text();
    EXPECT_EQ(rowMenu, QStringList({In({"Select", "Seleziona"}), In({"Deselect", "Deseleziona"})}));
    // The size report a build starts with heads each catalog's total in the language.
    const QStringList totals = ReportSelectionTotals(form.Selection().SelectedSoftware(), false, {}).lines;
    ASSERT_GE(totals.size(), 7);
    EXPECT_TRUE(totals[2].startsWith(In({"Tot Utilities ---> ", "Tot Utilità ---> "}))) << totals[2].toStdString();
    EXPECT_TRUE(totals[6].startsWith(In({"Tot Useful Software ---> ", "Tot Software utili ---> "})))
        << totals[6].toStdString();

    QSet<QString> titles, filters;
    for (const ScriptedPrompts::Call& c : prompts->CallsOf(QStringLiteral("chooseFile"))) {
        shown.Text(QStringLiteral("chooser title"), c.title);
        titles.insert(c.title);
        for (const QString& f : c.filters) {
            // A filter is a message, or a message and the patterns after it.
            const qsizetype patterns = f.lastIndexOf(QStringLiteral(" ("));
            shown.Text(QStringLiteral("chooser filter"), messages.Known(f) || patterns < 0 ? f : f.left(patterns));
            filters.insert(f);
        }
    }
    for (const QString& text : rowMenu)
        shown.Text(QStringLiteral("row menu"), text);
    EXPECT_TRUE(shown.untranslated_.isEmpty()) << "English where Italian is due:\n"
                                               << shown.untranslated_.join('\n').toStdString();
    EXPECT_TRUE(shown.unknown_.isEmpty()) << "texts in no message:\n" << shown.unknown_.join('\n').toStdString();
    const Both wantedFilters[] = {
        {"Disk Image (m*86*.iso)", "Immagine disco (m*86*.iso)"},
        {"Disk Image (*.iso)", "Immagine disco (*.iso)"},
        {"Image Disk (*.iso)", "Immagine disco (*.iso)"},
        {"Disk Image (*.img)", "Immagine disco (*.img)"},
        {"Now Contact List Template (*.lst)", "Modello di elenco contatti (*.lst)"},
        {"Configuration File (*.cfg)", "File di configurazione (*.cfg)"},
        {"Executable (*.exe)", "Eseguibile (*.exe)"},
        {"archive file format (*.zip)", "formato di file archivio (*.zip)"},
    };
    for (const Both& f : wantedFilters)
        EXPECT_TRUE(filters.contains(In(f))) << In(f).toStdString();
    for (const Both& t :
         {Both{"Choose the first ISO", "Scegli la prima ISO"}, Both{"Choose the second ISO", "Scegli la seconda ISO"}})
        EXPECT_TRUE(titles.contains(In(t))) << In(t).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationsChoosers, ::testing::Values("en", "it"),
                         [](const auto& info) { return std::string(info.param); });

// The checks before the settings are loaded speak the stored language too:
// here the missing license file stops the start in Italian.
TEST(TranslationsStart, StartUpChecksSpeakTheStoredLanguage)
{
    AppCopy app;
    IniFile(app.cfg("VELKO.ini")).WriteString("Settings", "language", "it");
    QFile::remove(app.cfg("license.txt"));
    auto prompts = std::make_shared<ScriptedPrompts>();
    TFormMain form(WithPrompts(MakeProgramContext(app.path(), prompts), prompts));
    EXPECT_FALSE(FormCreate(form, QDate::currentDate()));
    const Messages italian(true);
    EXPECT_EQ(prompts->Messages(), QStringList{italian.italianOf.value(QStringLiteral("File license not found"))});
    EXPECT_EQ(prompts->Messages(), QStringList{QStringLiteral("File della licenza non trovato")});
    ApplyLanguage(QString(), QString());
}

namespace {
QString Header(TFormMain& form, const char* list, int column)
{
    return form.findChild<QTreeView*>(list)->model()->headerData(column, Qt::Horizontal).toString();
}
QString Caption(TFormMain& form, const char* image) { return form.findChild<TImage*>(image)->caption(); }
} // namespace

// The stored language is there before the window is first shown: list
// headers, category boxes, search hints, the tool tiles, the banner line;
// choosing English puts every one of them back at the next activation; and
// Qt's own texts (the file dialog, the message boxes' buttons) follow.
TEST(TranslationsStart, StoredLanguageFromTheFirstPaintAndEveryTextFollowsAChange)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    const std::unique_ptr<TFormMain> started = StartProgram(app, "it", std::nullopt, prompts);
    TFormMain& form = *started;

    EXPECT_EQ(Header(form, "ListAntivirus", 0), "Nome");
    EXPECT_EQ(Header(form, "ListAntivirus", 2), "Percorso");
    auto* category = form.findChild<QComboBox*>("LNXComboCat");
    EXPECT_EQ(category->itemText(0), "Categoria");
    EXPECT_EQ(category->currentText(), "Categoria");
    EXPECT_EQ(form.findChild<QLineEdit*>("AVSearch")->placeholderText(), "cerca la tua ISO di antivirus");
    EXPECT_EQ(form.findChild<QComboBox*>("AVComboSt")->itemText(1), "Disponibile");
    EXPECT_EQ(Caption(form, "creaUSB"), "Crea USB");
    EXPECT_TRUE(form.findChild<TBannerView*>()->toPlainText().contains("Unità USB multiboot"));
    EXPECT_EQ(form.findChild<QGroupBox*>("GroupBurner")->title(), "Masterizzatore");
    const auto rowHint = [&] {
        return form.findChild<QTreeView*>("ListAntivirus")->model()->index(0, 3).data(Qt::ToolTipRole).toString();
    };
    EXPECT_TRUE(rowHint().contains("Trascina il file ")) << rowHint().toStdString();
    EXPECT_TRUE(rowHint().contains("Per assegnare la ISO a ")) << rowHint().toStdString();
    // Qt's own translations are loaded with the program's.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Cerca in:"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), "&No");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Discard"), "Scarta");

    // The category box still filters in Italian: its caption shows every row.
    auto* lnx = form.findChild<QTreeView*>("ListLinux");
    const int all = lnx->model()->rowCount();
    EXPECT_GT(all, 0);

    form.Item("MenuLingua_en")->trigger();
    form.FormActivate();
    EXPECT_EQ(Header(form, "ListAntivirus", 0), "Name");
    EXPECT_EQ(category->itemText(0), "Category");
    EXPECT_EQ(category->currentText(), "Category");
    EXPECT_EQ(lnx->model()->rowCount(), all);
    EXPECT_EQ(form.findChild<QLineEdit*>("AVSearch")->placeholderText(), "search your antivirus ISO");
    EXPECT_EQ(form.findChild<QComboBox*>("AVComboSt")->itemText(1), "Available");
    EXPECT_EQ(Caption(form, "creaUSB"), "Create USB");
    EXPECT_TRUE(form.findChild<TBannerView*>()->toPlainText().contains("Multi-boot USB drives"));
    EXPECT_EQ(form.findChild<QGroupBox*>("GroupBurner")->title(), "Burner");
    EXPECT_TRUE(rowHint().contains("To assign ISO at ")) << rowHint().toStdString();
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
    ApplyLanguage(QString(), QString());
}

// The picture of the closing note: the about box of a program started in
// Italian, every tab's caption and line in Italian. Saved where
// VELKO_SCREENSHOT_DIR points (docs/screenshots when made for the repository).
TEST(TranslationsStart, PictureOfTheItalianAboutBox)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    const std::unique_ptr<TFormMain> started = StartProgram(app, "it", std::nullopt, prompts);
    TFormMain& form = *started;
    const QDateTime made(QDate(2026, 12, 14), QTime(10, 30));
    QFile payload(app.path() + "/VELKO_1");
    ASSERT_TRUE(payload.open(QIODevice::ReadWrite));
    ASSERT_TRUE(payload.setFileTime(made, QFileDevice::FileModificationTime));
    payload.close();
    QPixmap picture;
    QStringList tabs;
    QString exit, payloadDate;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TFormInfo*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !picture.isNull())
            return;
        auto* pages = box->findChild<QTabWidget*>();
        for (int i = 0; i < pages->count(); ++i)
            tabs << pages->tabText(i);
        exit = box->findChild<QPushButton*>("EsciBtn")->text();
        payloadDate = box->findChild<QLabel*>("StaticVersionVELKO")->text();
        picture = box->grab();
        box->accept();
    });
    poll.start(20);
    form.Item("MenuHelpInfo")->trigger();
    poll.stop();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(tabs, QStringList({"Informazioni", "Avvertenze", "Riconoscimenti", "VELKO"}));
    EXPECT_EQ(exit, "Esci");
    // The payload's date in the language's own forms, its month in figures.
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    EXPECT_EQ(payloadDate, "Versione VELKO_1:  " + italian.toString(made.date(), QLocale::ShortFormat) + " " +
                               italian.toString(made.time(), QLocale::LongFormat))
        << payloadDate.toStdString();
    EXPECT_TRUE(payloadDate.contains("14/12/26")) << payloadDate.toStdString();
    const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(picture.save(folder + "/about-box-it.png"));
    }
    ApplyLanguage(QString(), QString());
}

// The picture of the closing note: Report > Settings of a program started in
// Italian, its headings and labels in Italian. Saved where
// VELKO_SCREENSHOT_DIR points.
TEST(TranslationsStart, PictureOfTheItalianSettingsReport)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    const std::unique_ptr<TFormMain> started = StartProgram(app, "it", std::nullopt, prompts);
    TFormMain& form = *started;
    // Tall enough for the whole window: the picture is of the report, not of a scroll bar.
    form.resize(1100, 820);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.FormActivate();
    form.ImageREPClick();
    form.readSetClick();
    QApplication::processEvents();
    const QStringList report = form.ReportText().split(QLatin1Char('\n'));
    ASSERT_GT(report.size(), 30);
    EXPECT_EQ(report.mid(1, 2), QStringList({"Impostazioni", "------------"}));
    EXPECT_TRUE(report.value(3).startsWith("TOT strumenti VELKO ---> ")) << report.value(3).toStdString();
    EXPECT_TRUE(report.contains("Percorso liste: " + app.path())) << form.ReportText().toStdString();
    EXPECT_TRUE(report.contains(QString::fromUtf8("Riscrivi ISO (se presente): Sì")))
        << form.ReportText().toStdString();
    EXPECT_TRUE(report.contains("Dimensione carattere: predefinita")) << form.ReportText().toStdString();
    const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(form.grab().save(folder + "/settings-report-it.png"));
    }
    ApplyLanguage(QString(), QString());
}

// The picture of the closing note: the window started in Italian at the
// largest font size the font commands give, its tool tiles and list headers
// in Italian and whole. Saved where VELKO_SCREENSHOT_DIR points.
TEST(TranslationsStart, PictureOfTheItalianWindowAtTheLargestSize)
{
    AppCopy app;
    auto prompts = std::make_shared<ScriptedPrompts>();
    const std::unique_ptr<TFormMain> started = StartProgram(app, "it", 24, prompts);
    TFormMain& form = *started;
    form.resize(1100, 760);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.FormActivate();
    QApplication::processEvents();
    EXPECT_EQ(form.findChild<QWidget*>("ListAntivirus")->font().pointSize(), 24);
    for (const char* tile : {"creaUSB", "creaISO"}) {
        TImage* image = form.findChild<TImage*>(tile);
        ASSERT_NE(image, nullptr) << tile;
        const QString caption = image->caption();
        EXPECT_TRUE(caption.startsWith(QStringLiteral("Crea "))) << caption.toStdString();
        EXPECT_LE(image->CaptionWidth(), image->width() - 2) << tile;
    }
    EXPECT_EQ(Header(form, "ListAntivirus", 0), "Nome");
    // Each list header holds its caption, the path's too, which the others
    // would squeeze: the list scrolls sideways instead.
    auto* list = form.findChild<QTreeView*>("ListAntivirus");
    const QFontMetrics headerFont(list->header()->font());
    for (int c = 0; c < list->model()->columnCount(); ++c)
        EXPECT_GE(list->header()->sectionSize(c), headerFont.horizontalAdvance(Header(form, "ListAntivirus", c)))
            << Header(form, "ListAntivirus", c).toStdString();
    auto* scroll = form.findChild<QScrollArea*>("MainScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    const QString folder = qEnvironmentVariable("VELKO_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(form.grab().save(folder + "/translations-italian.png"));
    }
    // Every page keeps to the window's width; the running downloads' table
    // scrolls sideways on its own instead.
    auto* pages = form.findChild<QStackedWidget*>("PageControl");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << pages->widget(page)->objectName().toStdString();
        if (qEnvironmentVariableIsSet("VELKO_DEBUG_PAGES"))
            form.grab().save(QString("/tmp/page-%1.png").arg(page));
    }
    ApplyLanguage(QString(), QString());
}

namespace {
SoftwarePtr CatalogEntry(const SoftwareList& list, const QString& id)
{
    for (const SoftwarePtr& e : list)
        if (e->ID == id)
            return e;
    return nullptr;
}

void Bind(const SoftwarePtr& entry, const QString& file)
{
    entry->IsoPath = QFileInfo(file).absolutePath() + "/";
    entry->IsoFileName = QFileInfo(file).fileName();
}
} // namespace

// The failure paths in the Italian window, each reached as the user reaches
// it: a rule that fails (an image cut short: its Extract rule's 7z fails),
// a full drive (a small tmpfs: the copy onto it stops), an unmount that
// fails (the drive operations' seam refuses it), a burn that fails (the
// emulated burner: the image went before the burn, the tool cannot write
// the disc). The report shows each failure line in Italian, error.log what
// the report showed, the day log and the critical log the English line and
// no Italian at all.
TEST(TranslationsFailures, FailureLinesShowInItalianAndTheDayLogKeepsEnglish)
{
    const char* memtest = "/usr/lib/memtest86+/memtest86+x64.iso";
    const char* ipxe = "/usr/lib/ipxe/ipxe.iso";
    ASSERT_TRUE(QFileInfo::exists(memtest) && QFileInfo::exists(ipxe));
    const QString previousLog = LogFolder();
    AppCopy app;
    SetLogFolder(app.path() + "/log");
    QTemporaryDir work;
    IniFile(app.cfg("VELKO.ini")).WriteBool("USB", "directEx", false);
    const QByteArray password = "walk pw";
    FakeSudo sudo{password};
    EmulatedBurner burner;
    EmulatedBurner::Prepare(sudo);
    auto prompts = std::make_shared<ScriptedPrompts>();
    std::unique_ptr<TFormMain> form = StartProgram(app, QStringLiteral("it"), std::nullopt, prompts);
    HoldPassword(form->Program(), QString::fromUtf8(password));
    QuickChecks quick;
    UseQuickChecks(form->Build(), quick);
    form->Build().ShutdownCountdown = [] {};
    std::optional<bool> ended;
    QObject::connect(&form->Build(), &BuildController::jobEnded, form.get(), [&ended](bool ok) { ended = ok; });
    const auto build = [&](const char* image) {
        ended.reset();
        emit form->findChild<TImage*>(image)->clicked();
        return VELKO_WAITED_FOR(!form->Build().Checking() && ended.has_value(), 600000);
    };
    const SoftwarePtr memtestEntry = CatalogEntry(form->Catalogs().CatalogUTI,
                                                  QStringLiteral("s-uti-memtest86plus-01"));
    const SoftwarePtr ipxeEntry = CatalogEntry(form->Catalogs().CatalogUTI, QStringLiteral("s-uti-ipxe-01"));
    ASSERT_TRUE(memtestEntry && ipxeEntry) << "no longer in the shipped catalogs";
    QString report; // every failure's report, one after another

    // A rule that fails: Memtest86+ bound to the first MiB of its image.
    const QString cut = work.path() + "/memtest86+x64.iso";
    WriteWholeFile(cut, ReadWholeFile(memtest).left(1024 * 1024));
    Bind(memtestEntry, cut);
    form->Selection().ItemChecked(memtestEntry, true);
    prompts->QueueFile(work.path() + "/velko.iso");
    ASSERT_TRUE(build("creaISO")) << AllMessages(*prompts).toStdString();
    EXPECT_FALSE(*ended);
    const QString ruleReport = form->ReportText();
    report += ruleReport;
    // error.log of the build root keeps what the report showed.
    EXPECT_TRUE(QString::fromUtf8(ReadWholeFile(app.path() + "/Temp/error.log"))
                    .contains("Estrazione: 7z terminato con errore 2 su " + cut));
    form->Selection().ItemChecked(memtestEntry, false);
    form->btnClearReportClick();

    // A full drive: the staged files do not fit on a 1 MiB tmpfs.
    const QString small = work.path() + "/small";
    QDir().mkpath(small);
    ASSERT_EQ(RunTool("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", small}).exitCode, 0) << "not root?";
    Bind(ipxeEntry, ipxe);
    form->Selection().ItemChecked(ipxeEntry, true);
    ServedDrive(*form, small);
    prompts->QueueConfirm(true); // Create USB
    const bool fullBuilt = build("creaUSB");
    RunTool("umount", {small});
    ASSERT_TRUE(fullBuilt) << AllMessages(*prompts).toStdString();
    EXPECT_FALSE(*ended);
    const QString fullReport = form->ReportText();
    report += fullReport;
    form->btnClearReportClick();

    // An unmount that fails: the drive stays mounted, the loader is not installed.
    const QString stick = work.path() + "/stick";
    ServedDrive(*form, stick);
    bootable::DriveOps ops;
    ops.Unmount = [](const QString&, const QString&) { return false; };
    bootable::SetDriveOps(ops);
    prompts->QueueConfirm(true); // Create USB
    const bool unmountBuilt = build("creaUSB");
    bootable::ResetDriveOps();
    ASSERT_TRUE(unmountBuilt) << AllMessages(*prompts).toStdString();
    const QString unmountReport = form->ReportText();
    report += unmountReport;
    form->btnClearReportClick();
    form->Program().machine->mountTable = nullptr;

    // A burn that fails: the image chosen is gone before the burn starts.
    burner.Install(form->Program());
    form->Burner().SetTool(EmulatedBurner::Tool());
    QSignalSpy found(&form->Burner(), &BurnerController::queryFinished);
    form->Item("searchBurn")->trigger();
    VELKO_WAIT_FOR(found.size() == 1, 60000);
    const QString gone = burner.MakeImage(QStringLiteral("gone.iso"));
    QFile::remove(gone);
    prompts->QueueFile(gone);
    QSignalSpy burnt(&form->Burner(), &BurnerController::jobFinished);
    form->Item("BurnISO")->trigger();
    VELKO_WAIT_FOR(burnt.size() == 1, 120000);
    // And one the tool itself fails: a target it cannot write. Its own words stay.
    QFile::setPermissions(burner.Target(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    prompts->QueueFile(burner.Image());
    form->Item("BurnISO")->trigger();
    VELKO_WAIT_FOR(burnt.size() == 2, 120000);
    const QString burnReport = form->ReportText();
    report += burnReport;

    const QString log = QString::fromUtf8(ReadWholeFile(DayLogPath(LogNow())));
    struct Line {
        const char* where;
        QString shown; // what the report of that failure holds
        QString italian, english;
    };
    const QString drive = small + "/";
    const QList<Line> lines = {
        {"rule", ruleReport, "Estrazione: 7z terminato con errore 2 su " + cut,
         "Extract: 7z ended with error 2 on " + cut},
        {"rule", ruleReport, "La creazione non è riuscita: Memtest86+: Estrazione: 7z terminato",
         "Memtest86+: Extract: 7z ended with error 2 on " + cut},
        {"full drive", fullReport, "Copia sull'unità interrotta: Impossibile scrivere " + drive,
         "Copy onto the drive stopped: Cannot write " + drive},
        // The system's words too: Qt's in the window, the C library's English in the day log.
        {"full drive", fullReport, ": Spazio esaurito sul dispositivo", ": No space left on device"},
        {"full drive", fullReport,
         "Nulla di questa creazione è stato registrato sull'unità; il suo registro e i menu sono come prima",
         "Nothing of this build was recorded on the drive; its record and menus are as they were"},
        {"unmount", unmountReport, "La USB non è avviabile!!!", "USB not bootable: "},
        {"unmount", unmountReport, "l'unità " + stick + " non ha potuto essere smontata (occupata?)",
         "USB not bootable: the drive " + stick + " could not be unmounted (busy?)"},
        {"burn", burnReport, "Masterizzazione non riuscita: l'immagine non c'è più: " + gone,
         "burn failed: the image is gone: " + gone},
        {"burn", burnReport, "Masterizzazione non riuscita: cdrskin: FATAL : burning failed.",
         "burn failed: cdrskin: FATAL : burning failed."},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.where);
        EXPECT_TRUE(l.shown.contains(l.italian)) << l.italian.toStdString() << "\nin\n" << l.shown.toStdString();
        EXPECT_FALSE(report.contains(l.english)) << l.english.toStdString();
        EXPECT_TRUE(log.contains(l.english)) << l.english.toStdString();
    }
    const QString critical = QString::fromUtf8(ReadWholeFile(CriticalLogPath(LogNow())));
    EXPECT_TRUE(critical.contains("The build failed: Memtest86+: Extract: 7z ended with error 2 on " + cut))
        << critical.toStdString();
    for (const QString& piece : ItalianPiecesIn(log + critical))
        for (const QString& line : (log + critical).split('\n'))
            EXPECT_FALSE(line.contains(piece)) << "Italian in the logs: " << line.toStdString();
    // Every line of the reports is a message in Italian, a value or a tool's words.
    const Messages italian(true);
    Walker told(italian);
    for (const QString& line : report.split('\n'))
        told.Text(QStringLiteral("failure report"), line);
    EXPECT_TRUE(told.untranslated_.isEmpty()) << "English where Italian is due:\n"
                                              << told.untranslated_.join('\n').toStdString();
    form.reset();
    SetLogFolder(previousLog);
    ApplyLanguage(QString(), QString());
}
