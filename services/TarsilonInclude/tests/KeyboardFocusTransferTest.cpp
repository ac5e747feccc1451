#include "TarsilonKeyboardFocusTransfer.h"
#include "TestSupport.h"

#include <UxWidgets/UxApplication.h>

#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// A button that counts the focus-in events it receives with the shortcut reason.
class FocusProbe : public QPushButton
{
public:
    using QPushButton::QPushButton;
    int shortcutFocusIns = 0;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        if (event->reason() == Qt::ShortcutFocusReason)
            ++shortcutFocusIns;
        QPushButton::focusInEvent(event);
    }
};

// Two top-level windows: the main window with an editor, and a floating panel with the target.
class KeyboardFocusTransferTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override
    {
        main = std::make_unique<QWidget>();
        main->setWindowTitle(QStringLiteral("main"));
        auto* layout = new QVBoxLayout(main.get());
        editor = new QLineEdit(main.get());
        layout->addWidget(editor);
        main->setGeometry(100, 100, 400, 200);
        panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
        auto* panelLayout = new QVBoxLayout(panel.get());
        target = new FocusProbe(QStringLiteral("Target"), panel.get());
        panelLayout->addWidget(target);
        panel->setGeometry(600, 100, 200, 100);
        main->show();
        panel->show();
        main->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == main.get(); }, 30000));
        editor->setFocus();
        ASSERT_TRUE(waitUntil([&] { return editor->hasFocus(); }, 30000));
    }
    void TearDown() override
    {
        panel.reset();
        main.reset();
    }
    // Every transfer has ended (its filter removed and itself deleted).
    int pendingTransfers() const { return target->findChildren<TarsilonKeyboardFocusTransfer*>().size(); }

    std::unique_ptr<QWidget> main;
    std::unique_ptr<QWidget> panel;
    QLineEdit* editor = nullptr;
    FocusProbe* target = nullptr;
};

TEST_F(KeyboardFocusTransferTest, FocusArrivesOnlyAfterTheTargetWindowIsActivated)
{
    TarsilonKeyboardFocusTransfer::transferTo(target);
    // Not active yet at the call: the transfer waits instead of setting a focus that would be lost.
    EXPECT_FALSE(target->hasFocus());
    // Activation may focus the panel's only focusable widget first; the transfer's own focus follows.
    ASSERT_TRUE(waitUntil([&] { return target->shortcutFocusIns > 0; }, 30000));
    EXPECT_TRUE(target->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), panel.get());
    EXPECT_TRUE(waitUntil([&] { return pendingTransfers() == 0; }, 30000));
    EXPECT_EQ(target->shortcutFocusIns, 1);

    // A target that already has focus gets it again with the shortcut reason.
    TarsilonKeyboardFocusTransfer::transferTo(target);
    EXPECT_TRUE(waitUntil([&] { return target->shortcutFocusIns == 2; }, 30000));
}

TEST_F(KeyboardFocusTransferTest, KeyPressBeforeActivationCancels)
{
    TarsilonKeyboardFocusTransfer::transferTo(target);
    ASSERT_EQ(pendingTransfers(), 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(editor, &press);
    spin(300);
    // The panel may still become active (Qt then focuses its only control), but the transfer is over.
    EXPECT_EQ(target->shortcutFocusIns, 0);
    EXPECT_EQ(pendingTransfers(), 0);
}

TEST_F(KeyboardFocusTransferTest, PopupOrForeignModalDialogPreventsTheTransfer)
{
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"popup menu",
         [&]() -> QWidget* {
             auto* menu = new QMenu(main.get());
             menu->addAction(QStringLiteral("Item"));
             menu->popup(main->mapToGlobal(QPoint(20, 20)));
             return menu;
         }},
        {"modal dialog of the main window",
         [&]() -> QWidget* {
             auto* dialog = new QDialog(main.get());
             dialog->setModal(true);
             dialog->show();
             return dialog;
         }},
    };
    for (const Case& c : cases) {
        QWidget* blocker = c.open();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() || QApplication::activeModalWidget(); },
                              5000))
            << c.what;
        TarsilonKeyboardFocusTransfer::transferTo(target);
        EXPECT_EQ(pendingTransfers(), 0) << c.what;
        spin(200);
        EXPECT_EQ(target->shortcutFocusIns, 0) << c.what;
        blocker->close();
        delete blocker;
        spin(50);
    }
}

TEST_F(KeyboardFocusTransferTest, HiddenDisabledOrDeletedTargetsEndQuietly)
{
    TarsilonKeyboardFocusTransfer::transferTo(nullptr);
    target->setEnabled(false);
    TarsilonKeyboardFocusTransfer::transferTo(target);
    EXPECT_EQ(pendingTransfers(), 0);
    target->setEnabled(true);

    // Deleting the target deletes a waiting transfer with it.
    TarsilonKeyboardFocusTransfer::transferTo(target);
    delete target;
    target = nullptr;
    spin(200);
    SUCCEED();
}

} // namespace
