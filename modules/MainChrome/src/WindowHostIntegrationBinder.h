#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UxFramelessWidget;

// Keeps, per layout window id, the notification host id, alias and presentation mode the window's host
// widget is registered with; registers it whenever the orchestrator reports the window and removes it when
// the window goes away.
class WindowHostIntegrationBinder : public QObject
{
    Q_OBJECT
public:
    struct Binding {
        QString alias;
        int hostId = 0;
        int presentationMode = 0;
        QPointer<QWidget> hostWidget;
        QPointer<UxFramelessWidget> framelessWidget;
    };

    explicit WindowHostIntegrationBinder(QObject* parent = nullptr);
    ~WindowHostIntegrationBinder() override;

    void registerBinding(const QString& windowId, const QString& alias, int hostId, int presentationMode);
    void bind(const QString& windowId);
    Binding binding(const QString& windowId) const { return bindings.value(windowId); }

public slots:
    void onWindowRegistered(const QString& windowId);
    void onWindowUnregistered(const QString& windowId);

signals:
    void hostWidgetReady(const QString& windowId, QWidget* hostWidget);
    void framelessWidgetReady(const QString& windowId, UxFramelessWidget* framelessWidget);
    void hostWidgetUnregistered(const QString& windowId);

private:
    void removeFromService(const Binding& b);

    QMap<QString, Binding> bindings;
};
