#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ZornaLayoutOrchestratorPrivate;
class ZornaLayoutWindowBase;
class ZornaLayoutWindowController;

// The process-wide registry of the application's top-level layout windows. Window factories are
// registered by window type; a created or registered window gets a ZornaLayoutWindowController that any
// module can look up by window id.
class ZornaLayoutOrchestrator : public QObject
{
    Q_OBJECT

public:
    using WindowFactory = std::function<ZornaLayoutWindowBase*()>;

    static ZornaLayoutOrchestrator* instance();

    void registerWindowFactory(const QString& type, WindowFactory factory);
    ZornaLayoutWindowController* registerWindow(const QString& id, ZornaLayoutWindowBase* window);
    // Creates a window of the type, centres it on a screen (-1: one screen further per window already
    // registered, 0: the primary screen, n: the n-th other screen) and registers it. Does not show it.
    ZornaLayoutWindowController* createWindow(const QString& type, const QString& id, int screenIndex = -1);
    ZornaLayoutWindowController* getWindowController(const QString& id) const;

    void setOverlayDockMorphEnabled(bool enabled);
    bool isOverlayDockMorphEnabled() const;

signals:
    void windowRegistered(const QString& windowId, ZornaLayoutWindowController* controller);
    void windowUnregistered(const QString& windowId);

private:
    explicit ZornaLayoutOrchestrator(QObject* parent = nullptr);
    ~ZornaLayoutOrchestrator() override;

    ZornaLayoutOrchestratorPrivate* d;
};
