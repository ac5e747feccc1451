/*
 * Google Test cases drive the installer's wizard widgets inside a running Qt application. They
 * cover the file-path view's escaping and bolding, page bodies that scroll and pass wheel turns
 * on, the details toggle remembered on the wizard, count-text and margin helpers, check-box
 * alignment, and coalesced page rebuilds. SetUp calls wizardfixture::prepareWizardTest before
 * every case. Most cases use waitUntil or spin so that the event loop can finish layout and
 * deferred work before results are checked.
 */
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/InstallerWizard.h>

#include <TestSupport.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using tarsilon::test::waitUntil;

namespace {

class WizardWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override { wizardfixture::prepareWizardTest(); }
};

TEST_F(WizardWidgetsTest, FilePathHtmlEscapesBothPartsAndBoldsTheFileName)
{
    struct Case
    {
        const char* label;
        QString path;
        QString folder;
        QString file;
    };
    // The folder runs up to and including the last separator of either kind. In "/opt/a\\b<i>.dll"
    // the slashes sit at indexes 0 and 4 and the backslash at 6, so the folder is "/opt/a\\". With
    // no separator the folder is empty and the whole path is bold.
    const Case cases[] = {
        {"slash", "/opt/Tarsilon/lib/<b>x&y.so", "/opt/Tarsilon/lib/", "<b>x&y.so"},
        {"no separator: all bold", "Tarsilon", "", "Tarsilon"},
        {"backslash later than slash", "/opt/a\\b<i>.dll", "/opt/a\\", "b<i>.dll"},
        {"folder markup", "/tmp/<script>/f", "/tmp/<script>/", "f"},
    };
    for (const Case& c : cases) {
        InstallerFilePathView view;
        InstallerFilePathView::setFilePathHtml(&view, c.path);
        // The text reads back exactly: nothing was taken as markup.
        EXPECT_EQ(view.toPlainText(), c.path) << c.label;
        const QString html = view.toHtml();
        // Escaped text shows up in HTML as &lt;script&gt;, so a raw "<script>" here would mean the
        // folder part was parsed as markup.
        EXPECT_FALSE(html.contains(QStringLiteral("<script>"))) << c.label;
        // The file name is the only bold run.
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::Start);
        QString bold;
        QString plain;
        // Walks one character at a time and sorts each into the bold or plain string by its
        // weight, so bold text anywhere outside the file name would make the comparisons below
        // fail.
        while (!cursor.atEnd()) {
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
            (cursor.charFormat().fontWeight() >= QFont::Bold ? bold : plain) += cursor.selectedText();
            cursor.clearSelection();
        }
        EXPECT_EQ(bold, c.file) << c.label;
        EXPECT_EQ(plain, c.folder) << c.label;
    }
}

TEST_F(WizardWidgetsTest, PagesScrollAndThePathViewLeavesTheWheelToThem)
{
    InstallerPageBody body(nullptr);
    body.resize(300, 120);
    for (int i = 0; i < 12; ++i)
        body.contentLayout()->addWidget(new QWidget);
    auto* view = new InstallerFilePathView;
    InstallerFilePathView::setFilePathHtml(view, QStringLiteral("/opt/Tarsilon/a/very/long/path/file.bin"));
    body.contentLayout()->insertWidget(0, view);
    // Twenty 40-pixel fillers make 800 pixels, far taller than the 120-pixel body, so the scroll
    // bar must gain a positive maximum.
    for (int i = 0; i < 20; ++i) {
        auto* filler = new QWidget;
        filler->setFixedHeight(40);
        body.contentLayout()->addWidget(filler);
    }
    body.show();
    QScrollBar* bar = body.scrollArea()->verticalScrollBar();
    // A page taller than its viewport scrolls instead of being squeezed.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    EXPECT_GE(body.contentWidget()->height(), body.contentWidget()->minimumSizeHint().height());
    const QPoint at(10, 10);
    // A delta of -120 is one standard wheel notch downward.
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The event is accepted before it is sent, so the false result below proves the view itself
    // ignored it.
    wheel.accept();
    QApplication::sendEvent(view->viewport(), &wheel);
    // Left unaccepted, a real wheel turn travels on to the page's scroll area.
    EXPECT_FALSE(wheel.isAccepted());
    QWheelEvent onPage(at, body.scrollArea()->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    // The same notch sent straight to the scroll area's viewport must move the bar off zero.
    QApplication::sendEvent(body.scrollArea()->viewport(), &onPage);
    EXPECT_GT(bar->value(), 0);
    // The view's height follows its text.
    EXPECT_GE(view->height(), int(view->document()->size().height()));
}

TEST_F(WizardWidgetsTest, DetailsToggleIsRememberedOnTheWizardAcrossRebuilds)
{
    QWidget wizard;
    // Each call builds a fresh section with the same property name, so state that outlives a
    // deleted section can only be held on the wizard.
    auto make = [&] {
        auto* content = new QWidget;
        return new InstallerDetails(QStringLiteral("日志"), content, &wizard, "installer_error_details", &wizard);
    };
    InstallerDetails* first = make();
    EXPECT_FALSE(first->toggleButton()->isChecked());
    EXPECT_FALSE(first->content()->isVisibleTo(first));
    // Expected labels go through the same translation context, so the checks still hold whatever
    // translation is loaded.
    const auto text = [](const char* source) {
        return QCoreApplication::translate("InstallerWizard", source).arg(QStringLiteral("日志"));
    };
    EXPECT_EQ(first->toggleButton()->text(), text("Show %1"));
    first->toggleButton()->click();
    EXPECT_TRUE(wizard.property("installer_error_details").toBool());
    EXPECT_TRUE(first->content()->isVisibleTo(first));
    EXPECT_EQ(first->toggleButton()->text(), text("Hide %1"));
    delete first;
    // The rebuilt section opens as it was left; closing it is remembered too.
    InstallerDetails* second = make();
    EXPECT_EQ(second->objectName(), QStringLiteral("installer_error_details"));
    EXPECT_TRUE(second->toggleButton()->isChecked());
    EXPECT_TRUE(second->content()->isVisibleTo(second));
    second->toggleButton()->click();
    delete second;
    EXPECT_FALSE(make()->toggleButton()->isChecked());
}

TEST_F(WizardWidgetsTest, CountTextsAndLayoutMargins)
{
    // Zero never gets a sign, whichever sign string is passed. Positive counts get the given
    // string as a prefix.
    EXPECT_EQ(InstallerUi::signedCountText(0, QStringLiteral("+")), QStringLiteral("0"));
    EXPECT_EQ(InstallerUi::signedCountText(0, QStringLiteral("-")), QStringLiteral("0"));
    EXPECT_EQ(InstallerUi::signedCountText(3, QStringLiteral("+")), QStringLiteral("+3"));
    EXPECT_EQ(InstallerUi::signedCountText(12, QStringLiteral("-")), QStringLiteral("-12"));
    QVBoxLayout layout;
    layout.setContentsMargins(5, 1, 2, 3);
    // Shifting a left margin of 5 by -20 would give -15; it is clamped to 0 and the other three
    // margins stay unchanged.
    InstallerUi::SelectionAlignment::shiftLayoutLeftMargin(&layout, -20);
    EXPECT_EQ(layout.contentsMargins(), QMargins(0, 1, 2, 3));
    // Starting from 0, a shift of 7 gives 7, which shows that the shift adds to the current left
    // margin.
    InstallerUi::SelectionAlignment::shiftLayoutLeftMargin(&layout, 7);
    EXPECT_EQ(layout.contentsMargins().left(), 7);
}

TEST_F(WizardWidgetsTest, AlignmentLinesTheDependentUpUnderTheCheckBoxText)
{
    QWidget root;
    auto* rootLayout = new QVBoxLayout(&root);
    auto* anchor = new QCheckBox(QStringLiteral("Clear Application Data"), &root);
    rootLayout->addWidget(anchor);
    auto* dependentLayout = new QVBoxLayout;
    auto* dependent = new QWidget(&root);
    dependent->setFixedHeight(10);
    dependentLayout->addWidget(dependent);
    rootLayout->addLayout(dependentLayout);
    auto* nestedLayout = new QVBoxLayout;
    auto* nested = new QCheckBox(QStringLiteral("Also for others"), &root);
    nestedLayout->addWidget(nested);
    rootLayout->addLayout(nestedLayout);
    new InstallerUi::SelectionAlignment(&root, anchor, dependent, nested, nullptr, dependentLayout, nestedLayout,
                                        nullptr);
    root.resize(300, 120);
    root.show();
    const auto textX = [&](QCheckBox* box) {
        // The second rectangle from checkBoxRects is used as the text area and the first as the
        // indicator.
        return box->mapTo(&root, InstallerUi::SelectionAlignment::checkBoxRects(box).second.topLeft()).x();
    };
    const auto indicatorX = [&](QCheckBox* box) {
        return box->mapTo(&root, InstallerUi::SelectionAlignment::checkBoxRects(box).first.topLeft()).x();
    };
    // Alignment is applied after layout runs, so both positions are polled until they match the
    // anchor's text edge.
    EXPECT_TRUE(waitUntil([&] { return dependent->mapTo(&root, QPoint()).x() == textX(anchor); }));
    EXPECT_TRUE(waitUntil([&] { return indicatorX(nested) == textX(anchor); }));
    // A hidden anchor stops the pass before any margin moves.
    anchor->hide();
    // The margin is reset while the anchor is hidden. After 50 ms of spinning it must still be 0.
    dependentLayout->setContentsMargins(0, 0, 0, 0);
    tarsilon::test::spin(50);
    EXPECT_EQ(dependentLayout->contentsMargins().left(), 0);
}

TEST_F(WizardWidgetsTest, TwoRapidRebuildsRestorePaintingOnce)
{
    QTemporaryDir dir;
    // A 2.0.0 manifest is written into a temporary directory so the wizard has a package to read.
    const QString manifest = wizardfixture::writeManifest(dir.filePath("package"), wizardfixture::shippedManifest("2.0.0"));
    InstallerWizard wizard(manifest);
    // The first build must finish before the baseline restore count is taken.
    ASSERT_TRUE(waitUntil([&] { return !wizard.isPageRebuildPending(); }));
    const int restored = wizard.paintingRestoreCount();
    ASSERT_TRUE(wizard.updatesEnabled());

    // Two page switches back to back. Painting stays off while a rebuild is pending.
    wizard.showPage(InstallerWizardPage::Maintenance);
    wizard.showPage(InstallerWizardPage::Repair);
    EXPECT_TRUE(wizard.isPageRebuildPending());
    EXPECT_FALSE(wizard.updatesEnabled());
    ASSERT_TRUE(waitUntil([&] { return !wizard.isPageRebuildPending(); }));
    // The extra spin gives a second, duplicate restore time to appear; the count must still rise
    // by exactly one.
    tarsilon::test::spin(30);
    EXPECT_TRUE(wizard.updatesEnabled());
    EXPECT_EQ(wizard.paintingRestoreCount(), restored + 1);
}

} // namespace
