// The check the window tests use to find widgets a user cannot see whole
// (tests/common/widget_reach.h), on small widget trees made for each case.
#include "widget_reach.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace {
// A window of 300 x 200 holding what the case puts in it, shown.
struct Tree {
    QWidget window;
    Tree()
    {
        window.setObjectName("Window");
        window.setFixedSize(300, 200);
    }
    QWidget* Child(QWidget* parent, const char* name, const QRect& geometry)
    {
        auto* w = new QLineEdit(parent);
        w->setObjectName(name);
        w->setGeometry(geometry);
        return w;
    }
    // A scroll area over the window holding content of the given size.
    QScrollArea* Scroll(const QSize& content, Qt::ScrollBarPolicy across, Qt::ScrollBarPolicy down)
    {
        auto* area = new QScrollArea(&window);
        area->setObjectName("Area");
        area->setGeometry(0, 0, 300, 200);
        area->setHorizontalScrollBarPolicy(across);
        area->setVerticalScrollBarPolicy(down);
        auto* inside = new QWidget;
        inside->setObjectName("Content");
        inside->setFixedSize(content);
        area->setWidget(inside);
        Child(inside, "Far", QRect(content.width() - 60, content.height() - 30, 50, 20));
        return area;
    }
};

QStringList Paths(const QList<CutWidget>& cut)
{
    QStringList paths;
    for (const CutWidget& c : cut)
        paths << c.path;
    return paths;
}
} // namespace

TEST(WidgetReach, FindsWhatAParentOrAScrollAreaCutsOff)
{
    struct Case {
        const char* name;
        std::function<void(Tree&)> make;
        QStringList cut;
    };
    const Case cases[] = {
        {"inside its parent", [](Tree& t) { t.Child(&t.window, "Field", QRect(10, 10, 100, 20)); }, {}},
        {"past the right edge", [](Tree& t) { t.Child(&t.window, "Field", QRect(250, 10, 100, 20)); }, {"Field"}},
        {"below the bottom edge, within a box that is inside the window",
         [](Tree& t) {
             auto* box = new QWidget(&t.window);
             box->setObjectName("Box");
             box->setGeometry(0, 0, 200, 100);
             t.Child(box, "Field", QRect(10, 90, 100, 20));
         },
         {"Box/Field"}},
        {"hidden past the edge", [](Tree& t) { t.Child(&t.window, "Field", QRect(250, 10, 100, 20))->hide(); }, {}},
        {"in a scroll area that scrolls both ways",
         [](Tree& t) { t.Scroll(QSize(600, 400), Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded); },
         {}},
        {"in a scroll area that does not scroll sideways",
         [](Tree& t) { t.Scroll(QSize(600, 150), Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded); },
         {"Area/qt_scrollarea_viewport/Content", "Area/qt_scrollarea_viewport/Content/Far"}},
        {"in a scroll area that does not scroll down",
         [](Tree& t) { t.Scroll(QSize(250, 400), Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff); },
         {"Area/qt_scrollarea_viewport/Content", "Area/qt_scrollarea_viewport/Content/Far"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        c.make(t);
        t.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.window));
        QApplication::processEvents();
        const QList<CutWidget> cut = CutWidgets(&t.window);
        EXPECT_EQ(Paths(cut), c.cut) << cut;
    }
}

// A finding says where the widget stands and what it was given.
TEST(WidgetReach, AFindingNamesTheWidgetItsPlaceAndWhatCutsIt)
{
    Tree t;
    t.Child(&t.window, "Field", QRect(250, 10, 100, 20));
    t.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.window));
    const QList<CutWidget> cut = CutWidgets(&t.window);
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].path, "Field");
    EXPECT_EQ(cut[0].geometry, QRect(250, 10, 100, 20));
    EXPECT_EQ(cut[0].room, QRect(0, 0, 300, 200));
    EXPECT_EQ(cut[0].cutBy, "Window");
}

// A widget given less room than its text needs lies whole within its
// parent: the squeeze check finds it, the cut check does not.
TEST(WidgetReach, FindsTextGivenLessRoomThanItNeeds)
{
    struct Case {
        const char* name;
        QRect geometry; // of the widget; an empty one: its own size hint
        bool wraps;
        QStringList squeezed; // the widget's name with what is short of room
    };
    const Case cases[] = {
        {"at its size hint", QRect(), false, {}},
        {"lower than its line", QRect(10, 10, 280, 6), false, {"Text high"}},
        {"narrower than its line", QRect(10, 10, 30, 40), false, {"Text wide"}},
        {"wrapped in the width it has, all its lines shown", QRect(10, 10, 120, 180), true, {}},
        {"wrapped, lower than its lines", QRect(10, 10, 120, 20), true, {"Text high"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t;
        auto* text = new QLabel(QStringLiteral("Words enough to wrap at a narrow width"), &t.window);
        text->setObjectName("Text");
        text->setWordWrap(c.wraps);
        text->setGeometry(c.geometry.isEmpty() ? QRect(QPoint(10, 10), text->sizeHint()) : c.geometry);
        t.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.window));
        QStringList found;
        for (const QString& s : SqueezedWidgets(&t.window))
            found << s.section(':', 0, 0) + " " + s.section(' ', 3, 3);
        EXPECT_EQ(found, c.squeezed) << SqueezedWidgets(&t.window).join('\n').toStdString();
        EXPECT_TRUE(CutWidgets(&t.window).isEmpty());
    }
}
