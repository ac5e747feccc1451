#pragma once

#include <QtPrinters.h>
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTheme.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaLayoutOrchestrator.h>
#include <ZornaLayoutWindowBase.h>
#include <ZornaLayoutWindowController.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QList>
#include <QObject>
#include <QVariant>
#include <gtest/gtest.h>

#include <functional>
#include <map>

// Starts the widget library once per binary and leaves the theme light after each test.
class HudTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!UxApplication::isInitialized())
            UxApplication::init();
    }
    void SetUp() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }
    void TearDown() override { UxTheme::getInstance()->setThemeMode(UxTheme::Light); }
};

// Records what is sent on chosen asynchronous routes and answers chosen synchronous ones, on the real
// bus; its routes end with it.
class BusRecorder : public QObject
{
public:
    void record(ZornaEventType id)
    {
        ZornaEventManager::registerEvent(
            id, [this, id](const QVariant& payload) { sent[int(id)].append(payload); }, this,
            EventThreadType::GuiThread);
    }
    void answer(ZornaEventType id, std::function<QVariant(const QVariant&)> handler)
    {
        ZornaEventManager::registerSyncEvent(
            id,
            [this, id, handler](const QVariant& payload) {
                sent[int(id)].append(payload);
                return handler(payload);
            },
            this);
    }
    int count(ZornaEventType id) const
    {
        const auto it = sent.find(int(id));
        return it == sent.end() ? 0 : it->second.size();
    }
    // The first argument of the n-th send (payloads travel as a one-element list).
    QVariant argument(ZornaEventType id, int n = 0) const
    {
        const QVariant p = sent.at(int(id)).at(n);
        return p.userType() == QMetaType::QVariantList ? p.toList().value(0) : p;
    }

    std::map<int, QList<QVariant>> sent;
};

// Sends an asynchronous event and lets its queued handlers run.
template <typename... Args>
void sendAndSettle(ZornaEventType id, const Args&... args)
{
    ZornaEventManager::sendEvent(id, args...);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// A layout window of the given geometry registered under a fresh id; the test deletes `window`.
struct LayoutWindow
{
    ZornaLayoutWindowBase* window = nullptr;
    ZornaLayoutWindowController* controller = nullptr;
};
inline LayoutWindow registerLayoutWindow(const QRect& geometry)
{
    static int serial = 0;
    LayoutWindow w;
    w.window = new ZornaLayoutWindowBase;
    w.window->setGeometry(geometry);
    w.controller =
        ZornaLayoutOrchestrator::instance()->registerWindow(QStringLiteral("HudTestWindow.%1").arg(++serial), w.window);
    return w;
}

// Mean luminance of the pixels of `rect`.
inline double meanLuminance(const QImage& image, const QRect& rect)
{
    double sum = 0;
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
            ++n;
        }
    return n ? sum / n : 0.0;
}
