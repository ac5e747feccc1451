#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

struct WindowDataLoadUiHooks {
    std::function<void()> showCanvasPage;
    std::function<void()> requestCancel;
    std::function<bool(QObject*)> acquireOverlayBlock;
};

// What the user sees of a model load in the main window. Holds the window, the page and the hooks the
// module hands it; the load feedback itself hangs off these.
class WindowDataLoadUiController : public QObject
{
public:
    explicit WindowDataLoadUiController(QObject* parent = nullptr);
    ~WindowDataLoadUiController() override;

    void setHooks(const WindowDataLoadUiHooks& hooks);
    const WindowDataLoadUiHooks& getHooks() const { return hooks; }
    void setHostWidget(QWidget* widget);
    QWidget* hostWidget() const { return host.data(); }
    void setCurrentPageId(const QString& pageId);
    QString currentPage() const { return currentPageId; }
    void retranslate();
    // Ends every feedback still shown (at module stop).
    void shutdown();
    void onNotificationClosed(int id);

private:
    WindowDataLoadUiHooks hooks;
    QPointer<QWidget> host;
    QString currentPageId;
};
