#pragma once
// A window on a temporary program folder whose catalogs the test writes:
// plain XML, rule values enciphered under the data key, each catalog saved
// line-enciphered into CFG.
#include "../core/catalog_fixture.h"
#include "qt_printers.h"
#include "mainwindow/controllers/catalog_tabs.h"
#include "mainwindow/controllers/selection.h"
#include "mainwindow/formmain.h"
#include "mainwindow/models/catalog_icons.h"
#include "mainwindow/pages/catalog_block.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>

#include <ostream>

inline void PrintTo(const RecordingControllers::Call& c, std::ostream* os)
{
    *os << c.action.toStdString() << "(" << c.id.toStdString() << ", " << c.flag << ")";
}

// One entry of a written catalog.
struct TestEntry {
    TestEntry(const char* id, const char* name, QStringList categories = {}, bool rules = true)
        : id(QString::fromUtf8(id)), name(QString::fromUtf8(name)), categories(std::move(categories)), rules(rules)
    {}
    QString id;
    QString name;
    QStringList categories;
    bool rules = true;
    QString link;
    QString nameIso = QStringLiteral("image*.iso");
};

inline QByteArray EntryXml(const TestEntry& e, bool useful)
{
    QByteArray xml = "<software ID=\"" + e.id.toUtf8() + "\" name=\"" + e.name.toHtmlEscaped().toUtf8() + "\" " +
                     (useful ? "nameFile" : "nameISO") + "=\"" + e.nameIso.toUtf8() + "\" version=\"1.0\"" +
                     (useful ? "" : " supporto=\"l\"") + ">\n<infos>\n";
    if (!e.link.isEmpty())
        xml += InfoXml("LinkDownload", e.link);
    for (const QString& c : e.categories)
        xml += InfoXml("Categoria", c);
    xml += "</infos>\n";
    if (e.rules && !useful)
        xml += "<regole>\n" + RuleXml("Extract", "x|live|DirEstrazione") + "</regole>\n";
    return xml + "</software>\n";
}

inline QByteArray CatalogXml(const char* top, const QList<TestEntry>& entries, bool useful = false)
{
    QByteArray xml = QByteArray("<") + top + " data=\"2026-12-01-10:00\">\n";
    for (const TestEntry& e : entries)
        xml += EntryXml(e, useful);
    return xml + "</" + top + ">\n";
}

class TabsTest : public CatalogTest {
protected:
    void SetUp() override
    {
        CatalogTest::SetUp();
        form = std::make_unique<TFormMain>(ctx());
        // The tabs' own tests watch what reaches the controllers.
        form->Tabs().Controllers = form->Tabs().StandIn().All();
    }
    void TearDown() override
    {
        form.reset();
        CatalogTest::TearDown();
    }

    CatalogTabs& tabs() { return form->Tabs(); }
    CatalogListModel* model(CatalogList l) { return tabs().Model(l); }
    CatalogListBlock* block(CatalogList l) { return form->Block(l); }
    QTreeView* view(const char* name) { return form->findChild<QTreeView*>(name); }
    QComboBox* combo(const char* name) { return form->findChild<QComboBox*>(name); }
    QLineEdit* edit(const char* name) { return form->findChild<QLineEdit*>(name); }
    RecordingControllers& recorded() { return tabs().StandIn(); }
    // Puts a clone of the entry in the window's selection, bound to a file
    // that is not there; the entry itself stays unbound.
    void SelectWithoutBinding(const SoftwarePtr& entry)
    {
        entry->IsoPath = "/nowhere/";
        entry->IsoFileName = entry->ID + ".iso";
        form->Selection().ItemChecked(entry, true);
        entry->IsoPath.clear();
        entry->IsoFileName.clear();
    }

    // Names of the rows a view shows, in its order.
    static QStringList Shown(QTreeView* v)
    {
        QStringList names;
        for (int r = 0; r < v->model()->rowCount(); ++r)
            names << v->model()->index(r, 0).data().toString();
        return names;
    }
    static QStringList Items(QComboBox* c)
    {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items;
    }

    std::unique_ptr<TFormMain> form;
};
