#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

class QVBoxLayout;

// The slot of one role id on a page: holds at most one content widget, gives it the whole slot, and
// animates the slot shut when the content leaves and open when a morph brings it in. Every animation step
// is announced to the container's event filters as a move event, so anchored overlays follow the slot.
class ZornaLayoutDockContainer : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QSize animSize READ animSize WRITE setAnimSize)

public:
    ZornaLayoutDockContainer(const QString& roleId, QWidget* sizeHost, QWidget* parent = nullptr,
                             Qt::WindowFlags flags = {});
    ~ZornaLayoutDockContainer() override;

    QString getRoleId() const;
    QWidget* getContentWidget() const;
    // The widget whose size limits the animations drive: the size host, or the container itself.
    QWidget* hostWidget();

    void setContentWidget(QWidget* widget);
    void collapseAnimated();
    void expandAnimated(const QSize& size);

    QSize animSize() const;
    void setAnimSize(const QSize& size);

    // Lets go of the content when it is widget (another container is taking it) and collapses.
    void releaseContentWidget(QWidget* widget);

    static constexpr int kAnimationMs = 300;

private slots:
    void onContentDestroyed(QObject* object);

private:
    void postMoveNotification();

    QString roleId;
    QWidget* content = nullptr;
    QVBoxLayout* layout = nullptr;
    QPointer<QWidget> sizeHost;
};
