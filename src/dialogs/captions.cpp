/*
 * Puts widgets' fixed captions into the current language. For each object and each text part,
 * dynamic properties keep the English source and the text last shown, so later calls find the
 * English text again, and a text the program set since is taken as the new source.
 * TranslateCaptions walks root and every widget below it, chooses the parts by widget type, and
 * hands each one with its setter to TranslateCaption.
 */
#include "dialogs/captions.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>

namespace {

// The part name is appended to these property names: part "tip" gives "velkoSourceTexttip".
const char* const kSourceProperty = "velkoSourceText";
const char* const kShownProperty = "velkoShownText";

// The English text behind what an object shows now: the one it had when it
// was last put in a language, unless something else changed it since.
QString SourceText(QObject* o, const QByteArray& which, const QString& shown)
{
    const QByteArray source = kSourceProperty + which;
    const QByteArray last = kShownProperty + which;
    // On the first call there is no source yet, so "Ok" is stored. After it is translated to X,
    // the last-shown property holds X, so a later call that sees X keeps "Ok" as the source. If
    // the program has since set "42", that differs from X and becomes the new source.
    if (o->property(last.constData()).toString() != shown || !o->property(source.constData()).isValid())
        o->setProperty(source.constData(), shown);
    return o->property(source.constData()).toString();
}

using Tables = std::initializer_list<CaptionTable>;

} // namespace

void TranslateCaption(QObject* o, const char* which, const QString& shown, Tables tables,
                      const std::function<void(const QString&)>& set)
{
    // Empty texts are skipped without storing any property.
    if (shown.isEmpty())
        return;
    const QByteArray part(which);
    const ResString* rs = FindCaption(SourceText(o, part, shown), tables);
    if (!rs)
        return;
    const QString text = Tr(*rs);
    // The setter is skipped when the text is already right, but the shown text is recorded either
    // way so the next call still finds its source.
    if (text != shown)
        set(text);
    o->setProperty((kShownProperty + part).constData(), text);
}

namespace {
void Translated(QObject* o, const QByteArray& which, const QString& shown, Tables tables,
                const std::function<void(const QString&)>& set)
{
    TranslateCaption(o, which.constData(), shown, tables, set);
}
} // namespace

void TranslateCaptions(QWidget* root, Tables tables)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root is handled with its descendants so its own tool-tip and actions are translated; a
    // title is handled only when the root is a window.
    widgets.prepend(root);
    if (root->isWindow())
        Translated(root, "title", root->windowTitle(), tables, [root](const QString& t) { root->setWindowTitle(t); });
    for (QWidget* w : widgets) {
        Translated(w, "tip", w->toolTip(), tables, [w](const QString& t) { w->setToolTip(t); });
        for (QAction* a : w->actions()) {
            Translated(a, "text", a->text(), tables, [a](const QString& t) { a->setText(t); });
            Translated(a, "tip", a->toolTip(), tables, [a](const QString& t) { a->setToolTip(t); });
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            Translated(l, "text", l->text(), tables, [l](const QString& t) { l->setText(t); });
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            Translated(b, "text", b->text(), tables, [b](const QString& t) { b->setText(t); });
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            Translated(e, "placeholder", e->placeholderText(), tables,
                       [e](const QString& t) { e->setPlaceholderText(t); });
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            Translated(g, "title", g->title(), tables, [g](const QString& t) { g->setTitle(t); });
        } else if (auto* m = qobject_cast<QPlainTextEdit*>(w); m && m->isReadOnly()) {
            Translated(m, "text", m->toPlainText(), tables, [m](const QString& t) { m->setPlainText(t); });
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            // A tab is not an object of its own, so its text's properties are kept on the page
            // widget under "tab".
            for (int i = 0; i < tabs->count(); ++i)
                Translated(tabs->widget(i), "tab", tabs->tabText(i), tables,
                           [tabs, i](const QString& t) { tabs->setTabText(i, t); });
        } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
            // Header texts are kept on the header view under "col0", "col1" and so on, one pair of
            // properties per column.
            QTreeWidgetItem* header = tree->headerItem();
            for (int col = 0; col < header->columnCount(); ++col)
                Translated(tree->header(), "col" + QByteArray::number(col), header->text(col), tables,
                           [header, col](const QString& t) { header->setText(col, t); });
        }
    }
}

namespace {
constexpr ResString kDialogCaptions[] = {
    {"rsdlgok", "Ok"},
    {"rsdlgcancel", "Cancel"},
};
} // namespace

const CaptionTable DialogCaptions{kDialogCaptions};
