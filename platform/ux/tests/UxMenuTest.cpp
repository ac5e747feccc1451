// Menus: the destructive mark of marked actions, in both themes, at rest and highlighted.
#include "UxTestFixture.h"

#include <UxWidgets/UxMenu.h>

#include <TestSupport.h>

#include <QAction>

using tarsilon::test::waitUntil;

namespace {

class UxMenuTest : public UxTest
{
};

} // namespace

TEST_F(UxMenuTest, DestructiveActionsAreDrawnInTheDestructiveColourOnlyWhileEnabled)
{
    // The mode is switched before the colours are read, so the expected colours belong to the
    // theme the menu is drawn in.
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        SCOPED_TRACE(mode == UxTheme::Light ? "light" : "dark");
        UxTheme::getInstance()->setThemeMode(mode);
        const UxTheme* theme = UxTheme::getInstance();
        const QColor destructive = theme->getCurrentModeSystemColor(UxTheme::DestructiveActionForegroundColor);
        const QColor text = theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);

        UxMenu menu;
        QAction* plain = menu.addAction(QStringLiteral("Remove Download Record"));
        QAction* erase = menu.addAction(QStringLiteral("Delete Local Data and Record..."));
        // The semantic is attached per action through static calls, so an action that is never
        // marked reports no semantic.
        UxMenu::setActionSemantic(erase, UxMenu::DestructiveActionSemantic);
        QAction* blocked = menu.addAction(QStringLiteral("Delete Local Data and Record..."));
        UxMenu::setActionSemantic(blocked, UxMenu::DestructiveActionSemantic);
        // A disabled copy of the marked action checks that the disabled look wins over the
        // destructive colour.
        blocked->setEnabled(false);
        EXPECT_EQ(UxMenu::getActionSemantic(erase), UxMenu::DestructiveActionSemantic);
        EXPECT_EQ(UxMenu::getActionSemantic(plain), UxMenu::NoActionSemantic);
        menu.popup(QPoint(40, 40));
        // The menu is grabbed only once it is visible; before that the image would hold no drawn
        // items.
        ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }));

        const auto share = [&](QAction* action, const QColor& color) {
            // Each check grabs the whole menu afresh and measures the share of pixels in the
            // action's rectangle within 40 of the colour.
            return colorShare(menu.grab().toImage(), menu.actionGeometry(action), color, 40);
        };
        EXPECT_GT(share(erase, destructive), 0.01);
        // A near-zero share of the normal text colour in the marked row means the label is not
        // also drawn beneath in the normal colour.
        EXPECT_LT(share(erase, text), 0.002) << "its text is not drawn twice in two colours";
        EXPECT_LT(share(plain, destructive), 0.002);
        EXPECT_GT(share(plain, text), 0.01);
        EXPECT_LT(share(blocked, destructive), 0.002) << "a disabled action looks like any disabled one";

        // Highlighted, the mark stays.
        menu.setActiveAction(erase);
        EXPECT_GT(share(erase, destructive), 0.01);
        menu.hide();
    }
}
