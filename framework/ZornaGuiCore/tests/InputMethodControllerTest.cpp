/*
 * Tests ZornaWindowInputMethodController using RemovalRecorder, which swaps the platform context
 * remover for one that logs each released handle. The tests check that a QWindow target consumes
 * input-method queries and answers ImEnabled false, that each new platform window is released
 * exactly once, including again after it is recreated, and that widget targets release only
 * top-level windows whose focus does not accept input methods.
 */
#include "ZornaWindowInputMethodController.h"
#include "src/ZornaInputMethodPlatform.h"

#include <TestSupport.h>

#include <QApplication>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using tarsilon::test::waitUntil;

namespace {

// Records the native windows whose input context was released.
class RemovalRecorder
{
public:
    RemovalRecorder()
    {
        // The callback captures this, so the destructor must clear it before the recorder goes
        // away.
        ZornaInputMethodPlatform::setContextRemover([this](WId handle) { removed.append(handle); });
    }
    ~RemovalRecorder() { ZornaInputMethodPlatform::setContextRemover({}); }
    QList<WId> removed;
};

} // namespace

TEST(InputMethodController, WindowTargetAnswersThatInputMethodsAreDisabled)
{
    QWindow window;
    // Parented to the window, the controller is deleted with it.
    new ZornaWindowInputMethodController(&window);
    QInputMethodQueryEvent query(Qt::ImEnabled);
    query.setValue(Qt::ImEnabled, true);
    // sendEvent returns true because the controller's filter consumed the query.
    const bool consumed = QCoreApplication::sendEvent(&window, &query);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(query.value(Qt::ImEnabled).toBool());
}

TEST(InputMethodController, EachNewPlatformWindowIsReleasedOnce)
{
    RemovalRecorder recorder;
    QWindow window;
    new ZornaWindowInputMethodController(&window);
    EXPECT_TRUE(recorder.removed.isEmpty()) << "no platform window yet";

    // Creating the platform surface triggers SurfaceCreated and one release.
    window.create();
    ASSERT_EQ(recorder.removed.size(), 1);
    EXPECT_EQ(recorder.removed.first(), window.winId());
    window.show();
    window.requestActivate();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.removed.size(), 1) << "the same handle is not handled twice";

    // Destroying and recreating the surface yields a new release, even for a reused handle value.
    window.destroy();
    window.create();
    ASSERT_EQ(recorder.removed.size(), 2);
    EXPECT_EQ(recorder.removed.last(), window.winId());
}

TEST(InputMethodController, WidgetTargetsKeepTheirContextOnlyWhenFocusAcceptsInput)
{
    RemovalRecorder recorder;

    // A child widget never has a native window of its own to release.
    QWidget host;
    auto* child = new QWidget(&host);
    // A child widget has no top-level handle, so nothing is released.
    new ZornaWindowInputMethodController(child);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return host.windowHandle() && host.windowHandle()->isExposed(); }));
    EXPECT_TRUE(recorder.removed.isEmpty());

    // A tool window without focus inside loses its input context when it is first shown.
    QWidget tool(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    tool.resize(120, 40);
    new ZornaWindowInputMethodController(&tool);
    EXPECT_TRUE(recorder.removed.isEmpty()) << "not created yet";
    // Showing the tool window creates its native window and the Show event triggers the release.
    tool.show();
    ASSERT_EQ(recorder.removed.size(), 1);
    EXPECT_EQ(recorder.removed.first(), tool.internalWinId());

    // A window whose focused line edit accepts input methods keeps its context.
    QWidget editor;
    auto* edit = new QLineEdit(&editor);
    (new QVBoxLayout(&editor))->addWidget(edit);
    editor.show();
    editor.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == edit; }));
    // Created after the line edit has focus, the controller finds a focused widget that accepts
    // input methods and keeps the context.
    new ZornaWindowInputMethodController(&editor);
    EXPECT_EQ(recorder.removed.size(), 1);
}
