/*
 * Checks what CatalogListModel shows for a row and how rows are found, refreshed, ticked and
 * selected. Entry builds a record with version "2.1" and a lower-case image pattern. Rows are
 * added with AddListItem by kind: 0 antivirus, 1 utility, 2 linux, 3 windows, and 4 for Extra or
 * useful software, told apart by the catalog file. The tests then read the model's roles directly
 * or act through the views' own models. Those view models must pass ticks and selection on as
 * calls to the recording controllers or to SelectedWinItem.
 */
#include "catalog_tabs_fixture.h"
#include "core/iso_lists.h"
#include "mainwindow/models/catalog_icons.h"

#include <QDir>
#include <QFileInfo>
#include <QTextDocument>

namespace {
// Builds an entry whose NameISO is the lower-cased name plus "*.iso"; "Bound" gives "bound*.iso",
// which the column 3 hint quotes.
SoftwarePtr Entry(const QString& id, const QString& name, const QString& catalogFile)
{
    auto e = std::make_shared<Software>();
    e->ID = id;
    e->Name = name;
    e->NameISO = name.toLower() + "*.iso";
    e->Version = "2.1";
    e->CatalogFile = catalogFile;
    return e;
}

// The row of an entry in its model, for the table below.
struct RowCase {
    const char* what;
    int kind;
    SoftwarePtr entry;
    CatalogList list;
    QStringList texts; // columns 0..
    QList<int> icons;  // columns 0..; -1: none
};
} // namespace

TEST_F(TabsTest, RowsShowTheirEntryFilesLinksAndInstalledImage)
{
    QTemporaryDir isoDir;
    const QString folder = isoDir.path() + "/";
    // bound.iso has 2048 bytes, so column 3 reads FormatSize(2048). tool.exe gets a fixed
    // modification time so the useful-software date column is predictable.
    WriteWholeFile(folder + "bound.iso", QByteArray(2048, 'x'));
    WriteWholeFile(folder + "tool.exe", QByteArray(10, 'x'));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    {
        QFile f(folder + "tool.exe");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    auto bind = [&](SoftwarePtr e, const QString& file) {
        e->IsoPath = folder;
        e->IsoFileName = file;
        return e;
    };
    SoftwarePtr bound = bind(Entry("a-1", "Bound", "QEB_AVR.xml"), "bound.iso");
    bound->LinkDownload = "https://example.org/bound.iso";
    SoftwarePtr unbound = Entry("u-1", "Unbound", "QEB_UTI.xml");
    SoftwarePtr installed = Entry("l-1", "Installed", "QEB_LNX.xml");
    installed->Installed = true;
    SoftwarePtr deleted = bind(Entry("l-2", "Deleted", "QEB_LNX.xml"), "deleted.iso");
    SoftwarePtr tool = bind(Entry("s-1", "Tool", "QEB_SOF_my.xml"), "tool.exe");
    SoftwarePtr extra = bind(Entry("e-1", "Extra", "QEB_EXT.xml"), "bound.iso");
    SoftwarePtr windows = Entry("w-1", "Windows Setup", "QEB_WIN.xml");
    windows->Installed = true;
    const QString size = FormatSize(2048);
    const QString v = "2.1";
    // Columns run name, bound icon, path, size, version, link icon, globe, then installed icon or
    // date. Windows rows have seven columns, with no link column, so its globe sits at 5 and
    // installed at 6. A deleted bound file keeps its path and the bound icon and shows
    // FormatSize(-1). Only useful software shows a date; a bound Extra row leaves it empty.
    const RowCase cases[] = {
        {"bound, link",
         0,
         bound,
         CatalogList::Antivirus,
         {"Bound", "", folder + "bound.iso", size, v, "", "", ""},
         {-1, IconBound, -1, -1, -1, IconLink, IconGlobe, -1}},
        {"unbound, no link",
         1,
         unbound,
         CatalogList::Utility,
         {"Unbound", "", "", "", v, "", "", ""},
         {-1, IconUnbound, -1, -1, -1, IconNoLink, IconGlobe, -1}},
        {"installed",
         2,
         installed,
         CatalogList::Linux,
         {"Installed", "", "", "", v, "", "", ""},
         {-1, IconUnbound, -1, -1, -1, IconNoLink, IconGlobe, IconInstalled}},
        {"bound file deleted",
         2,
         deleted,
         CatalogList::Linux,
         {"Deleted", "", folder + "deleted.iso", FormatSize(-1), v, "", "", ""},
         {-1, IconBound, -1, -1, -1, IconNoLink, IconGlobe, -1}},
        {"useful software with date",
         4,
         tool,
         CatalogList::SoftEng,
         {"Tool", "", folder + "tool.exe", FormatSize(10), v, "", "", FileDateText(when)},
         {-1, IconBound, -1, -1, -1, IconNoLink, IconGlobe, -1}},
        {"bound Extra, no date",
         4,
         extra,
         CatalogList::Extra,
         {"Extra", "", folder + "bound.iso", size, v, "", "", ""},
         {-1, IconBound, -1, -1, -1, IconNoLink, IconGlobe, -1}},
        {"Windows, seven columns",
         3,
         windows,
         CatalogList::Windows,
         {"Windows Setup", "", "", "", v, "", ""},
         {-1, IconUnbound, -1, -1, -1, IconGlobe, IconInstalled}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.what);
        form->AddListItem(c.kind, c.entry);
        CatalogListModel* m = model(c.list);
        // Each case appends one row, so it is the last row of its model.
        const int row = m->rowCount() - 1;
        ASSERT_GE(row, 0);
        // The model holds the very record it was given, not a copy.
        EXPECT_EQ(m->Entry(row), c.entry); // the catalog's own record
        ASSERT_EQ(m->columnCount(), c.texts.size());
        for (int col = 0; col < c.texts.size(); ++col) {
            EXPECT_EQ(m->index(row, col).data(Qt::DisplayRole).toString(), c.texts[col]) << col;
            EXPECT_EQ(m->index(row, col).data(CatalogListModel::IconIndexRole).toInt(), c.icons[col]) << col;
            // A decoration exists exactly where an icon index is set.
            EXPECT_EQ(m->index(row, col).data(Qt::DecorationRole).isValid(), c.icons[col] >= 0) << col;
        }
        EXPECT_EQ(m->index(row, m->InstalledColumn()).data(CatalogListModel::IconIndexRole).toInt(),
                  c.entry->Installed ? int(IconInstalled) : -1);
        // Only column 0 is checkable and starts unchecked; column 1 has no check state at all.
        EXPECT_EQ(m->index(row, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        EXPECT_EQ(m->index(row, 1).data(Qt::CheckStateRole), QVariant());
        const QString hint = "Drag the file " + c.entry->NameISO + "\nTo assign ISO at " + c.entry->Name;
        EXPECT_EQ(m->index(row, 3).data(CatalogListModel::HintRole).toString(), hint);
        // The tooltip is the hint converted to rich text with Qt::convertFromPlainText.
        EXPECT_EQ(m->index(row, 3).data(Qt::ToolTipRole).toString(),
                  Qt::convertFromPlainText(hint, Qt::WhiteSpaceNormal));
    }
    // Headers and the design widths of the catalog lists.
    EXPECT_EQ(model(CatalogList::SoftEng)->headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "Date");
    EXPECT_EQ(view("ListSoftEng")->header()->sectionSize(0), 210);
    EXPECT_EQ(view("ListWindows")->header()->sectionSize(4), 80);
    EXPECT_EQ(model(CatalogList::Antivirus)->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Path");
    // Rows at an odd index in #EEEEEE, the first in the window colour, also on the downloads list.
    for (const char* list : {"ListAntivirus", "ListWindows", "ListSoftEng", "ListDownload"}) {
        auto* v = form->findChild<QTreeView*>(list);
        ASSERT_NE(v, nullptr) << list;
        EXPECT_TRUE(v->alternatingRowColors()) << list;
        EXPECT_EQ(v->palette().color(QPalette::AlternateBase), QColor(0xEE, 0xEE, 0xEE)) << list;
    }
}

TEST_F(TabsTest, MarkupInACatalogNameStaysText)
{
    // Markup in the name and the image pattern must reach the tooltip escaped. The display role
    // still returns the name unchanged.
    SoftwarePtr e = Entry("x-1", "<img src=\"file:///etc/passwd\"><b>bold</b>", "QEB_AVR.xml");
    e->NameISO = "<a href=\"file:///\">x</a>.iso";
    form->AddListItem(0, e);
    const QModelIndex i = model(CatalogList::Antivirus)->index(0, 0);
    EXPECT_EQ(i.data().toString(), e->Name);
    const QString tip = i.data(Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains("<img"));
    EXPECT_FALSE(tip.contains("<a "));
    EXPECT_TRUE(tip.contains("&lt;img src="));
    QTextDocument shown;
    // Rendered as HTML, the tooltip shows the name back as plain text.
    shown.setHtml(tip);
    EXPECT_TRUE(shown.toPlainText().contains(e->Name));
}

TEST_F(TabsTest, FindListItemGoesByTheEntryNotTheCaption)
{
    SoftwarePtr first = Entry("dup-1", "Same Name", "QEB_LNX.xml");
    SoftwarePtr second = Entry("dup-2", "Same Name", "QEB_LNX.xml");
    form->AddListItem(2, first);
    form->AddListItem(2, second);
    // Two rows share one caption, so each lookup must go by the record itself.
    CatalogRow r = form->FindListItem(2, *first);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.row, 0);
    EXPECT_EQ(r.entry, first);
    EXPECT_EQ(form->FindListItem(2, *second).row, 1);
    // A clone (the selection's, a finished download's) finds the catalog row by ID.
    SoftwarePtr clone = CloneSoftware(*first);
    EXPECT_EQ(form->FindListItem(2, *clone).entry, first);
    // Another list, another kind, an unknown entry: none.
    EXPECT_FALSE(form->FindListItem(0, *first));
    EXPECT_FALSE(form->FindListItem(7, *first));
    EXPECT_FALSE(form->FindListItem(2, *Entry("dup-3", "Same Name", "QEB_LNX.xml")));
    // Kind 4 looks at Extra first, then useful software.
    SoftwarePtr extra = Entry("both", "Both", "QEB_EXT.xml");
    SoftwarePtr useful = Entry("both", "Both", "QEB_SOF.xml");
    form->AddListItem(4, useful);
    // Only the useful-software row exists yet. The Extra record's ID "both" therefore finds it
    // there.
    EXPECT_EQ(form->FindListItem(4, *extra).list, model(CatalogList::SoftEng));
    form->AddListItem(4, extra);
    // With both rows present, the exact record is matched before any ID. A clone, by contrast,
    // matches by ID and finds Extra first.
    EXPECT_EQ(form->FindListItem(4, *useful).list, model(CatalogList::SoftEng)); // the very record wins
    EXPECT_EQ(form->FindListItem(4, *CloneSoftware(*useful)).list, model(CatalogList::Extra));

    // A file bound to the second entry refreshes its row, not the first.
    QTemporaryDir isoDir;
    WriteWholeFile(isoDir.path() + "/second.iso", "iso");
    second->IsoPath = isoDir.path() + "/";
    second->IsoFileName = "second.iso";
    // Only row 1 gets the new path and the bound icon; row 0, with the same caption, stays
    // unbound.
    form->RefreshListItem(2, form->FindListItem(2, *second), *second);
    CatalogListModel* m = model(CatalogList::Linux);
    EXPECT_EQ(m->Text(1, 2), isoDir.path() + "/second.iso");
    EXPECT_EQ(m->IconIndex(1, 1), int(IconBound));
    EXPECT_EQ(m->Text(0, 2), "");
    EXPECT_EQ(m->IconIndex(0, 1), int(IconUnbound));
}

TEST_F(TabsTest, SyncSelectedEntryCopiesNameAndBindingIntoItsClones)
{
    SoftwarePtr entry = Entry("l-1", "Linux", "QEB_LNX.xml");
    SoftwarePtr other = Entry("l-2", "Other", "QEB_LNX.xml");
    SoftwareList selected{CloneSoftware(*entry), CloneSoftware(*other), CloneSoftware(*entry)};
    entry->Name = "Renamed";
    entry->IsoPath = "/isos/";
    entry->IsoFileName = "linux.iso";
    entry->Version = "9";
    // Clones with the entry's ID take its name and binding but keep their own version "2.1". The
    // clone of l-2 is left as it was.
    SyncSelectedEntry(selected, *entry);
    for (int i : {0, 2}) {
        EXPECT_EQ(selected[i]->Name, "Renamed");
        EXPECT_EQ(selected[i]->IsoPath, "/isos/");
        EXPECT_EQ(selected[i]->IsoFileName, "linux.iso");
        EXPECT_EQ(selected[i]->Version, "2.1");
    }
    EXPECT_EQ(selected[1]->Name, "Other");
    EXPECT_FALSE(selected[1]->IsBound());
    // An entry that is not selected changes nothing.
    SyncSelectedEntry(selected, *Entry("l-3", "Third", "QEB_LNX.xml"));
    EXPECT_EQ(selected.size(), 3);
}

TEST_F(TabsTest, TicksReachTheSelectionAndFollowItByID)
{
    SoftwarePtr av = Entry("av-1", "Antivirus One", "QEB_AVR.xml");
    SoftwarePtr win = Entry("win-1", "Windows One", "QEB_WIN.xml");
    win->Rules = {{"Extract", "x"}}; // the Windows filter hides entries without rules
    form->AddListItem(0, av);
    form->AddListItem(3, win);
    QAbstractItemModel* avShown = view("ListAntivirus")->model();
    // Ticks go through the view's model, as a click would. Antivirus reports ItemChecked and
    // Windows reports WinVerifyCheck, each with the new state.
    ASSERT_TRUE(avShown->setData(avShown->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QAbstractItemModel* winShown = view("ListWindows")->model();
    ASSERT_TRUE(winShown->setData(winShown->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(avShown->setData(avShown->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    using Call = RecordingControllers::Call;
    EXPECT_EQ(recorded().Calls(),
              QList<Call>(
                  {{"ItemChecked", "av-1", true}, {"WinVerifyCheck", "win-1", true}, {"ItemChecked", "av-1", false}}));
    // Marks from code raise nothing; UncheckAll leaves the selection alone.
    recorded().Clear();
    SelectWithoutBinding(av);
    // Marks set from code raise no calls. UncheckAll clears the mark but keeps the one selected
    // entry.
    form->FindListItem(0, *av).setChecked(true);
    EXPECT_TRUE(form->FindListItem(0, *av).checked());
    form->UncheckAll(CatalogList::Antivirus);
    EXPECT_FALSE(form->FindListItem(0, *av).checked());
    EXPECT_EQ(form->SelectedSoftware().size(), 1);
    EXPECT_TRUE(recorded().Calls().isEmpty());

    // A refill shows the selection again; a filter hides and shows a ticked row without losing its mark.
    WriteCatalog("QEB_AVR.xml", CatalogXml("antivirus", {{"av-1", "Antivirus One", {}}, {"av-2", "Other", {}}}));
    // av-1 is still selected, so the new list ticks it again; av-2 stays unticked.
    tabs().LoadAntivirusTab();
    EXPECT_TRUE(model(CatalogList::Antivirus)->IsChecked("av-1"));
    EXPECT_FALSE(model(CatalogList::Antivirus)->IsChecked("av-2"));
    edit("AVSearch")->setText("other");
    EXPECT_EQ(Shown(view("ListAntivirus")), QStringList({"Other"}));
    edit("AVSearch")->clear();
    // After the filter hid and showed it again, row 0 (av-1) is still ticked and no call was
    // raised.
    EXPECT_EQ(avShown->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(recorded().Calls().isEmpty());
}

TEST_F(TabsTest, SelectedWindowsRowFollowsTheWindowsListAndItsSelector)
{
    for (const char* id : {"w-1", "w-2"}) {
        SoftwarePtr e = Entry(id, id == QLatin1String("w-1") ? "Win One" : "Win Two", "QEB_WIN.xml");
        e->Rules = {{"Extract", "x"}};
        form->AddListItem(3, e);
    }
    QTreeView* v = view("ListWindows");
    // Selecting a row through the selection model updates SelectedWinItem; clearing the selection
    // empties it.
    v->selectionModel()->select(v->model()->index(1, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(tabs().SelectedWinItem);
    EXPECT_EQ(tabs().SelectedWinItem->ID, "w-2");
    v->selectionModel()->clearSelection();
    EXPECT_FALSE(tabs().SelectedWinItem);
    v->selectionModel()->select(v->model()->index(0, 0),
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(tabs().SelectedWinItem->ID, "w-1");
    form->ImageClick(3);
    // Switching with ImageClick(3) also clears the selected Windows row.
    EXPECT_FALSE(tabs().SelectedWinItem);
}
