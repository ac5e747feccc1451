/*
 * Tests TarsilonFocusOrderController, which gets a window and a callback returning root widgets
 * and builds a tab order from layout positions. Most tests read collectFocusChain directly. One
 * shows the window and walks Qt's real chain with nextInFocusChain to see when the controller
 * writes its order into Qt. The helpers make named tab-stop buttons and turn chains into lists of
 * names so the expectations can be compared as strings.
 */
#include "TarsilonFocusOrderController.h"
#include "TestSupport.h"

#include <UxWidgets/UxCommandBar.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The object name is what names() and qtChain report. StrongFocus makes the button a tab stop.
QPushButton* button(const char* name)
{
    auto* b = new QPushButton(QString::fromLatin1(name));
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QStringList names(const QList<QWidget*>& chain)
{
    QStringList out;
    for (QWidget* w : chain)
        out << w->objectName();
    return out;
}

// The tab chain Qt follows from `first`, `count` steps.
QStringList qtChain(QWidget* first, int count)
{
    QStringList out;
    // Unnamed widgets such as containers and viewports are stepped over, so only named ones count
    // toward `count`. The walk stops when the chain ends or loops back to `first`.
    QWidget* w = first;
    for (int i = 0; i < count && w; ++i) {
        out << w->objectName();
        do {
            w = w->nextInFocusChain();
        } while (w && w != first && w->objectName().isEmpty());
    }
    return out;
}

} // namespace

TEST(FocusOrderController, GridIsTraversedRowByRowThenColumn)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    grid->addWidget(button("r1c1"), 1, 1);
    grid->addWidget(button("r0c0"), 0, 0);
    grid->addWidget(button("r0c1"), 0, 1);
    grid->addWidget(button("r1c0"), 1, 0);
    // Two widgets share cell (0,0), so within that cell only insertion order can decide.
    grid->addWidget(button("r0c0b"), 0, 0); // same cell: keeps insertion order
    auto* c = new TarsilonFocusOrderController(&window, [&] { return QList<QWidget*>{&window}; });
    // The expected order sorts by row, then column, regardless of the order in which the widgets
    // were added.
    EXPECT_EQ(names(c->collectFocusChain()), (QStringList{"r0c0", "r0c0b", "r0c1", "r1c0", "r1c1"}));
}

TEST(FocusOrderController, SelfContainedControlsProxiesScrollAreasAndRoots)
{
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* combo = new QComboBox;
    combo->setObjectName("combo");
    // An editable combo has an inner line edit, yet the combo shows as one entry; the spin box and
    // list view likewise appear once each.
    combo->setEditable(true);
    v->addWidget(combo);
    auto* spin = new QSpinBox;
    spin->setObjectName("spin");
    v->addWidget(spin);
    auto* list = new QListView;
    list->setObjectName("list");
    v->addWidget(list);

    auto* proxied = new QWidget;
    proxied->setObjectName("proxied");
    proxied->setFocusPolicy(Qt::StrongFocus);
    auto* inner = new QVBoxLayout(proxied);
    auto* innerButton = button("inner");
    inner->addWidget(innerButton);
    // The proxied container is listed by its proxy "inner", not by its own name.
    proxied->setFocusProxy(innerButton);
    v->addWidget(proxied);

    auto* clickOnly = button("clickOnly");
    // A click-only widget is not a tab stop, so it is absent from both expectations.
    clickOnly->setFocusPolicy(Qt::ClickFocus);
    v->addWidget(clickOnly);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("scroll");
    // With NoFocus, the scroll area is left out but its content is still walked. After StrongFocus
    // it appears just before its content.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    auto* cl = new QVBoxLayout(content);
    cl->addWidget(button("content"));
    scroll->setWidget(content);
    v->addWidget(scroll);

    QWidget other;
    auto* ol = new QVBoxLayout(&other);
    auto* foreign = button("foreign");
    ol->addWidget(foreign);

    auto* c = new TarsilonFocusOrderController(&window, [&] {
        // The roots also hold combo, which is already inside window, plus a null and a widget from
        // another window. None of them adds an entry to the expected chain.
        return QList<QWidget*>{&window, combo, nullptr, foreign};
    });
    EXPECT_EQ(names(c->collectFocusChain()), (QStringList{"combo", "spin", "list", "inner", "content"}));

    scroll->setFocusPolicy(Qt::StrongFocus);
    EXPECT_EQ(names(c->collectFocusChain()), (QStringList{"combo", "spin", "list", "inner", "scroll", "content"}));
}

TEST(FocusOrderController, AppliesOnlyWhenTheChainChanges)
{
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* a = button("a");
    auto* b = button("b");
    auto* c = button("c");
    // Created in reverse so that Qt's default order differs from the layout order.
    v->addWidget(c);
    v->addWidget(b);
    v->addWidget(a);
    new TarsilonFocusOrderController(&window, [&] { return QList<QWidget*>{&window}; });
    window.show();
    // waitUntil polls until the condition holds. After show, the controller has put Qt's chain
    // into layout order c, b, a, the reverse of creation order.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return qtChain(c, 3) == QStringList{"c", "b", "a"}; }))
        << qtChain(c, 3).join(' ').toStdString();

    // Scramble Qt's chain behind the controller's back: an unchanged layout is not re-applied.
    QWidget::setTabOrder(c, a);
    QWidget::setTabOrder(a, b);
    // Lets events run. The scrambled order c, a, b surviving shows the controller did not write
    // the same chain again.
    tarsilon::test::spin(20);
    EXPECT_EQ(qtChain(c, 3), (QStringList{"c", "a", "b"}));

    // A new child makes the next pass re-apply the whole chain.
    auto* d = button("d");
    v->addWidget(d);
    d->show();
    // The new button joins at the end of the layout, and the whole chain is rewritten, including
    // the scrambled part.
    EXPECT_TRUE(tarsilon::test::waitUntil([&] { return qtChain(c, 4) == QStringList{"c", "b", "a", "d"}; }))
        << qtChain(c, 4).join(' ').toStdString();
}

TEST(FocusOrderController, CommandBarWidgetsInBarOrder)
{
    QWidget window;
    auto* v = new QVBoxLayout(&window);
    auto* bar = new UxCommandBar(Qt::Horizontal);
    v->addWidget(bar);
    bar->addWidget(button("second"));
    // insertWidget(0) puts "first" ahead although it was added later. The chain follows bar
    // position, then the widget after the bar.
    bar->insertWidget(0, button("first"));
    v->addWidget(button("after"));
    auto* c = new TarsilonFocusOrderController(&window, [&] { return QList<QWidget*>{&window}; });
    EXPECT_EQ(names(c->collectFocusChain()), (QStringList{"first", "second", "after"}));
}
