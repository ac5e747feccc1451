// Shared helpers of the canvas tests: a canvas shown at a size, frames waited for, pixels read.
#pragma once

#include "TestSupport.h"

#include <ScenePaneCanvas/HexarCanvas.h>
#include <SceneBridge/Viewer.h>

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace scenepane::test {

using tarsilon::test::spin;
using tarsilon::test::waitUntil;

inline bool onOwnDisplay()
{
    return qEnvironmentVariableIsSet("TARSILON_OWN_DISPLAY");
}

// Frames drawn by the canvas's viewer so far.
inline std::uint64_t frameIndex(const HexarCanvas& canvas)
{
    return canvas.viewer() ? canvas.viewer()->getCurrentFrameContext().frameIndex : 0;
}

inline std::unique_ptr<HexarCanvas> shownCanvas(int width = 320, int height = 240)
{
    auto canvas = std::make_unique<HexarCanvas>();
    canvas->resize(width, height);
    canvas->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
    return canvas;
}

// Waits until the canvas drew at least `frames` more frames, then answers the last frame.
inline QImage drawnFrame(HexarCanvas& canvas, int frames = 2)
{
    canvas.requestFrame();
    const std::uint64_t start = frameIndex(canvas);
    if (!waitUntil([&] { return frameIndex(canvas) >= start + std::uint64_t(frames); }, 30000))
        return {};
    return canvas.grabFrame();
}

inline bool near(const QColor& c, double r, double g, double b, double tolerance = 1.5 / 255.0)
{
    return std::abs(c.redF() - r) <= tolerance && std::abs(c.greenF() - g) <= tolerance
           && std::abs(c.blueF() - b) <= tolerance;
}

// The canvas embedded in a top-level widget, shown and with its render context built.
struct EmbeddedCanvas
{
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    HexarCanvas* canvas = new HexarCanvas();

    explicit EmbeddedCanvas(int width = 320, int height = 240)
    {
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(QWidget::createWindowContainer(canvas, host.get()));
        host->resize(width, height);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(canvas));
        EXPECT_TRUE(waitUntil([&] { return bool(canvas->viewer()); }, 30000));
    }
    // Waits until `frames` more frames were drawn.
    bool frames(int count)
    {
        canvas->requestFrame();
        const std::uint64_t start = frameIndex(*canvas);
        return waitUntil([&] { return frameIndex(*canvas) >= start + std::uint64_t(count); }, 10000);
    }
};

// Collects the warnings logged while it lives (one recorder at a time).
class WarningRecorder
{
public:
    WarningRecorder()
    {
        messages().clear();
        previous() = qInstallMessageHandler(&WarningRecorder::record);
    }
    ~WarningRecorder() { qInstallMessageHandler(previous()); }
    const QStringList& warnings() const { return messages(); }
    bool contains(const QString& text) const
    {
        for (const QString& m : messages())
            if (m.contains(text))
                return true;
        return false;
    }
    void clear() { messages().clear(); }

private:
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg)
            messages() << text;
        if (previous())
            previous()(type, context, text);
    }
};

} // namespace scenepane::test
