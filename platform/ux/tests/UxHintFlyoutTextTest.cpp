/*
 * Checks that a hint button in flyout mode builds its flyout from a title label and a body label
 * inside one content widget. Setting the body while the flyout is open must reuse those same
 * labels and make the window taller. A caller-supplied content widget then replaces the text
 * content and destroys it, until a new title builds a fresh one. The steps depend on their order:
 * title, then show and open, then body, then close before the content is swapped.
 */
#include "UxTestFixture.h"

#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxLabel.h>

#include <TestSupport.h>

#include <QPointer>

using tarsilon::test::waitUntil;

namespace {

class UxHintFlyoutTextTest : public UxTest
{
};

TEST_F(UxHintFlyoutTextTest, TitleAndBodyFillTheFlyoutAndYieldToARawContentWidget)
{
    QWidget host;
    host.resize(400, 300);
    auto* button = new UxHintButton(&host);
    button->setDisplayMode(UxHintButton::FlyoutMode);
    button->setFlyoutTitle(QStringLiteral("Cleanup Scope"));
    QWidget* content = button->getFlyoutContentWidget();
    ASSERT_NE(content, nullptr);
    auto* title = content->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutTitle"));
    auto* body = content->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutBody"));
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->text(), QStringLiteral("Cleanup Scope"));
    // Only a title has been set, so the body label already exists but stays hidden until body text
    // arrives.
    EXPECT_TRUE(body->isHidden()); // no body yet

    host.show();
    // The flyout can only open once the host is on screen; the 30000 ms bound stops a slow display
    // from hanging the test.
    ASSERT_TRUE(waitUntil([&] { return host.isVisible(); }, 30000));
    button->click();
    ASSERT_TRUE(waitUntil([&] { return button->isFlyoutVisible(); }, 30000));
    // The height with the title alone is the baseline that the two-paragraph body must exceed.
    const int oneLine = button->getFlyoutWindow()->height();
    // A longer body while open: the same labels, and the open flyout grows to it.
    button->setFlyoutBody(QStringLiteral("Scope: this user.\n\nRemove: settings, caches and logs of this user."));
    EXPECT_EQ(button->getFlyoutContentWidget(), content);
    EXPECT_FALSE(body->isHidden());
    EXPECT_EQ(body->text(), button->getFlyoutBody());
    EXPECT_TRUE(body->wordWrap());
    // Polled rather than read at once, because the open window's resize can land after later
    // events.
    EXPECT_TRUE(waitUntil([&] { return button->getFlyoutWindow()->height() > oneLine; }, 30000));
    button->closeFlyout();

    // A raw content widget replaces the text; a new title brings a text content back.
    QPointer<QWidget> oldContent = content;
    auto* raw = new UxLabel(QStringLiteral("raw"));
    button->setFlyoutContentWidget(raw);
    EXPECT_EQ(button->getFlyoutContentWidget(), raw);
    // The QPointer turns null when the old text content is deleted, which shows the button
    // destroyed it rather than only hiding it.
    EXPECT_TRUE(oldContent.isNull());
    button->setFlyoutTitle(QStringLiteral("Again"));
    QWidget* again = button->getFlyoutContentWidget();
    // A new title after a raw widget builds fresh text content; the body set earlier is kept by
    // the button and put into the new body label.
    ASSERT_NE(again, raw);
    EXPECT_EQ(again->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutTitle"))->text(), QStringLiteral("Again"));
    EXPECT_EQ(again->findChild<UxLabel*>(QStringLiteral("UxHintFlyoutBody"))->text(), button->getFlyoutBody());
}

} // namespace
