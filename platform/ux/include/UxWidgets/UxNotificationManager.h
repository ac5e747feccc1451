#pragma once

#include <QHash>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;
class UxPushButton;
class UxNotificationBar;

// Kinds of notifications.
enum UxNotificationsType {
    UxNotificationSuccess = 0,
    UxNotificationWarning = 1,
    UxNotificationInformation = 2,
    UxNotificationError = 3,
};

// Text with strong (bold) runs; shown escaped, so any text is safe in it.
class UxNotificationInlineText
{
public:
    struct Run {
        QString text;
        bool strong = false;
    };

    UxNotificationInlineText() = default;
    // `format` with %1, %2 … replaced by the strong `tokens` and "%%" by "%".
    UxNotificationInlineText(const QString& format, const QStringList& tokens);

    void appendText(const QString& text);
    void appendStrongToken(const QString& token);
    void appendTextWithStrongToken(const QString& format, const QString& token);
    void appendTextWithStrongTokens(const QString& format, const QStringList& tokens);
    QString getPlainText() const;
    // HTML with every run escaped and strong runs in <b>.
    QString toHtml() const;
    bool isEmpty() const;
    QList<Run> getRuns() const;

private:
    QList<Run> m_runs;
};

// Where and how wide a notification is shown.
struct UxNotificationOptions {
    // Target: 0 the default host (host id 0); 5 the host registered under `hostAlias` (else host `hostId`).
    int targetMode = 0;
    QString hostAlias;
    int hostId = 0;
    bool fallbackToDefaultHost = true;   // show on host 0 when the target host is not registered
    // Corner or edge: 0 top right, 1 top left, 2 bottom right, 3 bottom left, 4 top centre, 5 bottom centre.
    int positionPolicy = 0;
    // Width: 0 the standard 360 px; 1 fitted to the content between 320 px and `maxWidth`.
    int widthMode = 0;
    int maxWidth = 0;
};

// A notification to show. The members follow the order callers fill them in.
struct MessageBarInfo {
    QString title;
    QString text;                              // plain text (also the plain form of the inline text)
    bool inlineTextUsed = false;               // show `inlineText` instead of `text`
    UxNotificationInlineText inlineText;
    int type = UxNotificationInformation;      // UxNotificationsType
    UxNotificationOptions options;
    bool persistent = false;                   // stays until closed, whatever the display time
    bool closable = true;                      // shows a close button
    bool keepOpenOnAction = false;             // an action click leaves it open (otherwise it closes)
    int displayTime = 3000;                    // ms; 0 or below: stays until closed
    bool showIcon = true;
    int actionPlacement = 0;                   // 0 actions below the text, 1 beside it
    int maxTextLines = 3;                      // lines of text shown at most, the last ending in "…" where text is
                                               // left out (its tool tip holds it whole); 0 or below: all it takes
    QList<UxPushButton*> actionButtons;        // owned by the notification once shown
    QWidget* hostWidget = nullptr;             // explicit host; overrides the options' target
};

// A change of a shown notification; only marked members change.
struct UxNotificationUpdate {
    bool hasTitle = false;
    QString title;
    bool hasText = false;
    QString text;
    bool hasInlineText = false;
    UxNotificationInlineText inlineText;
    bool hasType = false;
    int type = UxNotificationInformation;
    bool hasDisplayTime = false;
    int displayTime = 3000;   // restarts the lifetime; 0 or below: stays until closed
    bool raise = false;       // bring it to the front of its stack

    UxNotificationUpdate& setTitle(const QString& value);
    UxNotificationUpdate& setText(const QString& value);
    UxNotificationUpdate& setInlineText(const UxNotificationInlineText& value);
    UxNotificationUpdate& setType(int value);
    UxNotificationUpdate& setDisplayTime(int value);
};

class UxNotificationActionHelper
{
public:
    // Adds an action button with `text` and button style `buttonStyle` to `info` and answers it. With `visible`
    // false the button stays hidden until UxNotificationManager::setNotificationActionVisible shows it.
    static UxPushButton* appendButton(MessageBarInfo& info, const QString& text, int buttonStyle = 0,
                                      bool visible = true);
};

// In-window notification bars drawn over registered host widgets. Every notification has a positive id; a
// notification that cannot be shown (no host) answers -1 and leaves its action buttons to the caller.
// notificationClosed(id) follows every close: by time, by the user, by an action, by code or with its host.
class UxNotificationManager : public QObject
{
    Q_OBJECT
public:
    // upsertNotification policies.
    enum UpdatePolicy {
        ReplaceExisting = 0,   // close the one shown under the key and show a new one
        KeepExisting = 1,      // leave the shown one as it is and answer its id
        UpdateInPlace = 2,     // update the shown one in place, or show a new one
    };

    static UxNotificationManager* getInstance();

    int notification(const QString& title, const QString& text, int type, int positionPolicy = 0,
                     bool persistent = false, int durationMs = 3000);
    int notification(const QString& title, const QString& text, const UxNotificationOptions& options, int type,
                     bool persistent = false, int durationMs = 3000);
    int notification(const QString& title, const QString& text, const QList<UxPushButton*>& buttons,
                     const UxNotificationOptions& options, int type, bool persistent, bool keepOpenOnAction,
                     int durationMs);
    int notificationInterface(const MessageBarInfo& info);
    // Shows `info` under a stable key; with UpdateInPlace a notification still shown under the key is updated
    // (title, texts, kind, actions, display time restarted) and keeps its id.
    int upsertNotification(const QString& key, const MessageBarInfo& info, int updatePolicy = UpdateInPlace);

    bool updateNotification(int id, const UxNotificationUpdate& update);
    bool refreshNotificationLifetime(int id, int durationMs);
    // Raises the notification, restarts its lifetime and flashes its border.
    bool requestNotificationAttention(int id);
    bool setNotificationActionVisible(int id, UxPushButton* button, bool visible);
    void closeNotification(int id);
    bool hasNotification(int id) const;
    QList<int> getNotificationIds() const;
    // The bar widget of a shown notification (for tests and geometry), or nullptr.
    QWidget* getNotificationWidget(int id) const;
    // Kind (UxNotificationsType) and display time in ms of a shown notification; -1 when it is not shown.
    int getNotificationType(int id) const;
    int getNotificationDisplayTime(int id) const;

    void setHostWidget(QWidget* widget, int hostId = 0);
    void removeHostWidget(int hostId);
    QWidget* getHostWidget(int hostId) const;
    // Presentation of a host's notifications: 0 and 1 both stack them over the host (1 is the in-window form).
    void setHostPresentationMode(int hostId, int mode);
    int getHostPresentationMode(int hostId) const;
    void setHostAlias(const QString& alias, int hostId);
    void removeHostAlias(const QString& alias);
    int getHostIdByAlias(const QString& alias) const;   // -1 when unknown

    // Space between the notifications and the host's edges (default 16 on every side).
    void setDefaultPositionMargins(const QMargins& margins);
    QMargins getDefaultPositionMargins() const;
    // Area of the host kept clear, e.g. below a title bar (default none).
    void setDefaultSafeAreaMargins(const QMargins& margins);
    QMargins getDefaultSafeAreaMargins() const;

    // Notifications are placed clear of `widget` while it is visible over their host's window: an overlay in
    // a window of its own (a tool window) is drawn above them and would otherwise cover them. A bottom stack
    // moves up past it, a top stack down, as far as the host leaves room. Not owned; a destroyed widget is
    // forgotten. Placement follows the widget when it is shown, hidden, moved or resized.
    void addAvoidedWidget(QWidget* widget);
    void removeAvoidedWidget(QWidget* widget);

signals:
    void notificationClosed(int id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UxNotificationManager();
    QWidget* resolveHost(const MessageBarInfo& info) const;
    void layoutHost(QWidget* host);
    void layoutAllHosts();
    void onBarFinished(int id);
    void closeBar(int id, bool relayout);
    QList<QRect> avoidedRects(QWidget* host) const;
    void scheduleLayoutAllHosts();

    struct Entry {
        QPointer<UxNotificationBar> bar;
        QPointer<QWidget> host;
        QString key;
        int position = 0;
        qint64 sequence = 0;
    };
    QHash<int, Entry> m_entries;
    QHash<int, QPointer<QWidget>> m_hosts;
    QHash<int, int> m_presentation;
    QHash<QString, int> m_aliases;
    QHash<QString, int> m_keys;
    QMargins m_positionMargins{16, 16, 16, 16};
    QMargins m_safeArea;
    QList<QPointer<QWidget>> m_avoided;
    bool m_layoutScheduled = false;
    int m_nextId = 1;
    qint64 m_sequence = 0;
};
