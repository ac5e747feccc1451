/*
 * Shows notification bars over registered host widgets, stacked by position and kept clear of
 * registered overlay widgets where the host leaves room. UxNotificationInlineText holds body text
 * as plain and bold runs, and UxNotificationUpdate records which fields a partial update sets. The
 * singleton manager turns each request into a MessageBarInfo, picks a host by explicit widget,
 * alias or id, creates a UxNotificationBar and stores it as an Entry under a rising id; later
 * queries, updates and closes go through that id, and upsert keys map a caller string to the
 * current id. Changes to a host's entries end in layoutHost, which stacks bars per position and
 * steps them around the avoided widgets. Event filters on hosts and avoided widgets re-run layout
 * when geometry changes, and closing a bar drops its entry and emits notificationClosed.
 */
#include <UxWidgets/UxNotificationManager.h>
#include <UxWidgets/UxPushButton.h>

#include "UxNotificationBar.h"

#include <QEvent>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <optional>

// ---- inline text ----

UxNotificationInlineText::UxNotificationInlineText(const QString& format, const QStringList& tokens)
{
    // Splits the format into plain runs and bold token runs; appendTextWithStrongTokens holds the
    // placeholder rules.
    appendTextWithStrongTokens(format, tokens);
}

void UxNotificationInlineText::appendText(const QString& text)
{
    // Empty text adds no run, so a format that starts with a placeholder leaves no empty leading
    // plain run.
    if (text.isEmpty())
        return;
    // Adjacent plain text is merged into the last run, so a new plain run starts only after a
    // strong token; a strong token always gets its own run, even next to another one.
    if (!m_runs.isEmpty() && !m_runs.last().strong)
        m_runs.last().text += text;
    else
        m_runs.append({text, false});
}

void UxNotificationInlineText::appendStrongToken(const QString& token)
{
    m_runs.append({token, true});
}

void UxNotificationInlineText::appendTextWithStrongToken(const QString& format, const QString& token)
{
    appendTextWithStrongTokens(format, QStringList{token});
}

// Expands %N placeholders (N from 1 to the token count, at most two digits) into bold runs and %%
// into one literal percent sign. For example "Saved %1 to %2" with tokens a and b gives the runs
// "Saved ", bold a, " to ", bold b. A placeholder outside the range, such as %3 with two tokens,
// stays in the text as written.
void UxNotificationInlineText::appendTextWithStrongTokens(const QString& format, const QStringList& tokens)
{
    QString pending;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1) == QLatin1Char('%')) {
            pending += c;
            ++i;
            continue;
        }
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            int j = i + 1;
            int number = 0;
            // The j - i <= 2 bound reads at most two digits: in "%123" the number is 12, and the 3
            // is copied as plain text when 12 is in range.
            while (j < format.size() && format.at(j).isDigit() && j - i <= 2)
                number = number * 10 + format.at(j++).digitValue();
            // When the number is out of range, control falls through and only the percent sign is
            // appended here; the digits are copied one at a time on later iterations.
            if (number >= 1 && number <= tokens.size()) {
                // Pending plain text is flushed first so the runs keep the order of the format.
                appendText(pending);
                pending.clear();
                appendStrongToken(tokens.at(number - 1));
                // j points just past the last digit; the loop's ++i resumes there.
                i = j - 1;
                continue;
            }
        }
        pending += c;
    }
    // Flushes the plain text after the last placeholder.
    appendText(pending);
}

QString UxNotificationInlineText::getPlainText() const
{
    QString text;
    for (const Run& run : m_runs)
        text += run.text;
    return text;
}

QString UxNotificationInlineText::toHtml() const
{
    QString html;
    for (const Run& run : m_runs) {
        // Each run is escaped before tags are added, so markup inside tokens or text shows
        // literally; newlines become <br> for rich-text display.
        const QString escaped = run.text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        html += run.strong ? QStringLiteral("<b>%1</b>").arg(escaped) : escaped;
    }
    return html;
}

bool UxNotificationInlineText::isEmpty() const
{
    // Empty when all runs together hold no characters, which includes the case where only empty
    // tokens were appended.
    return getPlainText().isEmpty();
}

QList<UxNotificationInlineText::Run> UxNotificationInlineText::getRuns() const
{
    return m_runs;
}

// ---- update record ----

UxNotificationUpdate& UxNotificationUpdate::setTitle(const QString& value)
{
    // Each setter raises its has-flag so updateNotification changes only the fields that were set;
    // returning *this lets the calls be chained.
    hasTitle = true;
    title = value;
    return *this;
}

UxNotificationUpdate& UxNotificationUpdate::setText(const QString& value)
{
    hasText = true;
    text = value;
    return *this;
}

UxNotificationUpdate& UxNotificationUpdate::setInlineText(const UxNotificationInlineText& value)
{
    hasInlineText = true;
    inlineText = value;
    return *this;
}

UxNotificationUpdate& UxNotificationUpdate::setType(int value)
{
    hasType = true;
    type = value;
    return *this;
}

UxNotificationUpdate& UxNotificationUpdate::setDisplayTime(int value)
{
    hasDisplayTime = true;
    displayTime = value;
    return *this;
}

UxPushButton* UxNotificationActionHelper::appendButton(MessageBarInfo& info, const QString& text, int buttonStyle,
                                                       bool visible)
{
    // The button is created without a parent and only appended to info; upsertNotification deletes
    // such buttons when it keeps an existing notification instead.
    auto* button = new UxPushButton(text);
    button->setButtonStyle(buttonStyle);
    button->setDensity(UxButtonDensityCompact);
    if (!visible)
        button->hide();
    info.actionButtons.append(button);
    return button;
}

// ---- manager ----

UxNotificationManager* UxNotificationManager::getInstance()
{
    // Created on the first call and never deleted, so the pointer stays valid for the rest of the
    // process.
    static UxNotificationManager* instance = new UxNotificationManager;
    return instance;
}

UxNotificationManager::UxNotificationManager() = default;

// The convenience overloads copy their arguments into a MessageBarInfo and share
// notificationInterface; this one takes only the position policy, leaving the other options at
// their defaults.
int UxNotificationManager::notification(const QString& title, const QString& text, int type, int positionPolicy,
                                        bool persistent, int durationMs)
{
    MessageBarInfo info;
    info.title = title;
    info.text = text;
    info.type = type;
    info.options.positionPolicy = positionPolicy;
    info.persistent = persistent;
    info.displayTime = durationMs;
    return notificationInterface(info);
}

int UxNotificationManager::notification(const QString& title, const QString& text, const UxNotificationOptions& options,
                                        int type, bool persistent, int durationMs)
{
    MessageBarInfo info;
    info.title = title;
    info.text = text;
    info.type = type;
    info.options = options;
    info.persistent = persistent;
    info.displayTime = durationMs;
    return notificationInterface(info);
}

// Only this overload carries action buttons and keepOpenOnAction.
int UxNotificationManager::notification(const QString& title, const QString& text, const QList<UxPushButton*>& buttons,
                                        const UxNotificationOptions& options, int type, bool persistent,
                                        bool keepOpenOnAction, int durationMs)
{
    MessageBarInfo info;
    info.title = title;
    info.text = text;
    info.actionButtons = buttons;
    info.options = options;
    info.type = type;
    info.persistent = persistent;
    info.keepOpenOnAction = keepOpenOnAction;
    info.displayTime = durationMs;
    return notificationInterface(info);
}

// Host precedence: an explicit hostWidget, then the alias when targetMode is 5 and the alias is
// known, host 0 when targetMode is 0, else options.hostId. An unknown alias leaves hostId as
// given. If the chosen id has no widget, host 0 is used only when fallbackToDefaultHost is set;
// otherwise the result is null.
QWidget* UxNotificationManager::resolveHost(const MessageBarInfo& info) const
{
    if (info.hostWidget)
        return info.hostWidget;
    int hostId = info.options.hostId;
    if (info.options.targetMode == 5 && m_aliases.contains(info.options.hostAlias))
        hostId = m_aliases.value(info.options.hostAlias);
    else if (info.options.targetMode == 0)
        hostId = 0;
    QWidget* host = m_hosts.value(hostId);
    if (!host && info.options.fallbackToDefaultHost)
        host = m_hosts.value(0);
    return host;
}

int UxNotificationManager::notificationInterface(const MessageBarInfo& info)
{
    QWidget* host = resolveHost(info);
    // Without a host nothing is created and -1 is returned.
    if (!host)
        return -1;
    // Ids are handed out in increasing order, so the ascending sort in getNotificationIds is also
    // creation order.
    const int id = m_nextId++;
    auto* bar = new UxNotificationBar(id, info, host);
    Entry entry;
    entry.bar = bar;
    entry.host = host;
    entry.position = info.options.positionPolicy;
    // The sequence orders bars within a stack: a higher value sits nearer the edge, and raising an
    // entry simply gives it a new value.
    entry.sequence = ++m_sequence;
    m_entries.insert(id, entry);
    // A bar's own close request goes through closeBar like an API close, so the key and the closed
    // signal are handled in one place.
    connect(bar, &UxNotificationBar::closeRequested, this, [this](int barId) { closeBar(barId, true); });
    // Covers a bar deleted by other means; if closeBar already removed the entry, the check
    // prevents a second onBarFinished and a second notificationClosed.
    connect(bar, &QObject::destroyed, this, [this, id] {
        if (m_entries.contains(id))
            onBarFinished(id);
    });
    // Watching the host lets its Resize and LayoutRequest events re-run layout.
    host->installEventFilter(this);
    layoutHost(host);
    // Layout runs before showing, so the bar first appears at its stacked place.
    bar->show();
    bar->raise();
    return id;
}

int UxNotificationManager::upsertNotification(const QString& key, const MessageBarInfo& info, int updatePolicy)
{
    // An unknown key gives -1; a stored id whose bar or host is gone is treated as absent, and a
    // new notification is made.
    const int existing = m_keys.value(key, -1);
    if (existing > 0 && hasNotification(existing)) {
        // The incoming buttons are not used by any bar in this case, so they are deleted here.
        if (updatePolicy == KeepExisting) {
            for (UxPushButton* b : info.actionButtons)
                delete b;
            return existing;
        }
        if (updatePolicy == UpdateInPlace) {
            // The id and bar stay the same; apply swaps in the new content, and since the position
            // may move the bar to another stack, the host is laid out again.
            Entry& entry = m_entries[existing];
            entry.bar->apply(info);
            entry.position = info.options.positionPolicy;
            layoutHost(entry.host);
            return existing;
        }
        // Any other policy replaces: the old bar is closed, which drops its key, before a new id
        // is created and mapped to the key.
        closeBar(existing, true);
    }
    const int id = notificationInterface(info);
    // An empty key or a failed creation (-1) leaves no mapping.
    if (id > 0 && !key.isEmpty()) {
        m_keys.insert(key, id);
        m_entries[id].key = key;
    }
    return id;
}

bool UxNotificationManager::updateNotification(int id, const UxNotificationUpdate& update)
{
    if (!hasNotification(id))
        return false;
    Entry& entry = m_entries[id];
    UxNotificationBar* bar = entry.bar;
    if (update.hasTitle)
        bar->setTitle(update.title);
    // Inline text takes precedence over plain text; when both are set, the plain text is passed
    // alongside it, otherwise the inline runs supply the plain form.
    if (update.hasInlineText)
        bar->setBody(update.hasText ? update.text : update.inlineText.getPlainText(), &update.inlineText);
    else if (update.hasText)
        bar->setBody(update.text, nullptr);
    if (update.hasType)
        bar->setType(update.type);
    if (update.hasDisplayTime)
        bar->restartLifetime(update.displayTime);
    // raise moves the entry nearest its stack's edge at the next layout without restarting its
    // lifetime.
    if (update.raise)
        entry.sequence = ++m_sequence;
    // Relayout always runs, since a new title, body or action set may change the bar's height.
    layoutHost(entry.host);
    return true;
}

bool UxNotificationManager::refreshNotificationLifetime(int id, int durationMs)
{
    if (!hasNotification(id))
        return false;
    m_entries[id].bar->restartLifetime(durationMs);
    return true;
}

bool UxNotificationManager::requestNotificationAttention(int id)
{
    if (!hasNotification(id))
        return false;
    Entry& entry = m_entries[id];
    // A fresh sequence puts the bar nearest the edge before attention() runs on it.
    entry.sequence = ++m_sequence;
    layoutHost(entry.host);
    entry.bar->attention();
    return true;
}

bool UxNotificationManager::setNotificationActionVisible(int id, UxPushButton* button, bool visible)
{
    if (!hasNotification(id) || !button)
        return false;
    Entry& entry = m_entries[id];
    // Only buttons that belong to this bar are changed; a button from another notification returns
    // false.
    if (!entry.bar->ownsAction(button))
        return false;
    // Showing or hiding an action can change the bar's size, so the host is laid out again.
    button->setVisible(visible);
    layoutHost(entry.host);
    return true;
}

void UxNotificationManager::closeNotification(int id)
{
    closeBar(id, true);
}

void UxNotificationManager::closeBar(int id, bool relayout)
{
    if (!m_entries.contains(id))
        return;
    // The entry is copied because onBarFinished takes it out of the map, and its host is still
    // needed for the relayout.
    const Entry entry = m_entries.value(id);
    if (entry.bar) {
        entry.bar->hide();
        // Deletion is deferred; when the destroyed signal fires later, the entry is already gone
        // and the handler set up in notificationInterface does nothing.
        entry.bar->deleteLater();
    }
    onBarFinished(id);
    if (relayout && entry.host)
        layoutHost(entry.host);
}

void UxNotificationManager::onBarFinished(int id)
{
    // Taking the entry out of the map means a second call for the same id finds nothing to remove.
    const Entry entry = m_entries.take(id);
    // The key is dropped only if it still points at this id, so a key already moved to a newer
    // notification is kept.
    if (!entry.key.isEmpty() && m_keys.value(entry.key) == id)
        m_keys.remove(entry.key);
    emit notificationClosed(id);
}

bool UxNotificationManager::hasNotification(int id) const
{
    auto it = m_entries.constFind(id);
    // An entry whose bar or host has been destroyed counts as absent even though it is still in
    // the map.
    return it != m_entries.constEnd() && it->bar && it->host;
}

QList<int> UxNotificationManager::getNotificationIds() const
{
    QList<int> ids;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->bar && it->host)
            ids << it.key();
    }
    // Ascending ids, which is creation order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

QWidget* UxNotificationManager::getNotificationWidget(int id) const
{
    return hasNotification(id) ? m_entries.value(id).bar.data() : nullptr;
}

int UxNotificationManager::getNotificationType(int id) const
{
    return hasNotification(id) ? m_entries.value(id).bar->type() : -1;
}

int UxNotificationManager::getNotificationDisplayTime(int id) const
{
    return hasNotification(id) ? m_entries.value(id).bar->displayTime() : -1;
}

void UxNotificationManager::setHostWidget(QWidget* widget, int hostId)
{
    // Setting the same widget again does nothing; a null widget is stored as given, so lookups of
    // that id then yield no host.
    QWidget* old = m_hosts.value(hostId);
    if (old == widget)
        return;
    m_hosts.insert(hostId, widget);
    if (widget)
        widget->installEventFilter(this);
}

void UxNotificationManager::removeHostWidget(int hostId)
{
    // The presentation mode goes with the host, so a re-added host starts at mode 0; existing
    // entries keep their own host pointer.
    m_hosts.remove(hostId);
    m_presentation.remove(hostId);
}

QWidget* UxNotificationManager::getHostWidget(int hostId) const
{
    return m_hosts.value(hostId);
}

void UxNotificationManager::setHostPresentationMode(int hostId, int mode)
{
    m_presentation.insert(hostId, mode);
}

int UxNotificationManager::getHostPresentationMode(int hostId) const
{
    return m_presentation.value(hostId, 0);
}

void UxNotificationManager::setHostAlias(const QString& alias, int hostId)
{
    // Empty aliases are ignored; a repeated alias is re-pointed to the new id.
    if (!alias.isEmpty())
        m_aliases.insert(alias, hostId);
}

void UxNotificationManager::removeHostAlias(const QString& alias)
{
    m_aliases.remove(alias);
}

int UxNotificationManager::getHostIdByAlias(const QString& alias) const
{
    // -1 means the alias is unknown.
    return m_aliases.value(alias, -1);
}

void UxNotificationManager::layoutAllHosts()
{
    // Collected in a set so each host is laid out once, however many bars it holds.
    QSet<QWidget*> hosts;
    for (const Entry& e : qAsConst(m_entries)) {
        if (e.host)
            hosts.insert(e.host);
    }
    for (QWidget* host : qAsConst(hosts))
        layoutHost(host);
}

void UxNotificationManager::setDefaultPositionMargins(const QMargins& margins)
{
    // The margins apply to every host, so all hosts with bars are laid out again at once.
    m_positionMargins = margins;
    layoutAllHosts();
}

QMargins UxNotificationManager::getDefaultPositionMargins() const
{
    return m_positionMargins;
}

void UxNotificationManager::setDefaultSafeAreaMargins(const QMargins& margins)
{
    m_safeArea = margins;
    layoutAllHosts();
}

QMargins UxNotificationManager::getDefaultSafeAreaMargins() const
{
    return m_safeArea;
}

namespace {

// Where the full width finds no free place (a small window, an overlay across most of it): the widest
// free strip beside an overlay, the bar narrowed to it and its text wrapped, stepped up (bottom stacks)
// or down past what else is in the way from the stack's `edge`. Nothing when no strip holds the bar.
std::optional<QRect> besideAnOverlay(const UxNotificationBar* bar, int edge, const QRect& area,
                                     const QList<QRect>& obstacles, bool bottom)
{
    // Overlays are padded by this gap on every side when testing for clashes.
    constexpr int gap = 8;
    const auto clash = [&](const QRect& r) -> const QRect* {
        for (const QRect& obstacle : obstacles)
            if (r.intersects(obstacle.adjusted(-gap, -gap, gap, gap)))
                return &obstacle;
        return nullptr;
    };
    std::optional<QRect> best;
    for (const QRect& obstacle : obstacles) {
        for (const bool toTheRight : {true, false}) {
            // Width left between the overlay and the area's right or left edge, less the gap; an
            // area ending at x 999 and an overlay ending at 599 leave 999 - 599 - 8 = 392 on the
            // right.
            const int room = toTheRight ? area.right() - obstacle.right() - gap : obstacle.left() - gap - area.left();
            if (room <= 0)
                continue;
            // The bar may narrow to the room; if even its preferred width at that limit is wider,
            // this side is skipped.
            const int w = bar->preferredWidth(room);
            if (w > room)
                continue;
            const int h = bar->heightFor(w);
            const int x = toTheRight ? obstacle.right() + 1 + gap : obstacle.left() - gap - w;
            // Starts at the stack's current edge: bottom stacks grow upward from edge, top stacks
            // downward.
            QRect r(x, bottom ? edge - h : edge, w, h);
            // At most one step per overlay, each moving the bar just past the overlay it hits.
            for (int pass = 0; pass < obstacles.size(); ++pass) {
                const QRect* other = clash(r);
                if (!other)
                    break;
                r.moveTop(bottom ? other->top() - gap - h : other->bottom() + 1 + gap);
            }
            // Only a spot fully inside the area and free of all overlays counts, and the widest
            // such spot wins.
            if (area.contains(r) && !clash(r) && (!best || r.width() > best->width()))
                best = r;
        }
    }
    return best;
}

} // namespace

void UxNotificationManager::layoutHost(QWidget* host)
{
    if (!host)
        return;
    // Both the safe-area and the position margins are removed from the host's rect before any bar
    // is placed.
    const QRect area = host->rect().marginsRemoved(m_safeArea).marginsRemoved(m_positionMargins);
    const QList<QRect> obstacles = avoidedRects(host);
    constexpr int gap = 8;
    // Each position is a separate stack: 2, 3 and 5 grow up from the bottom, the others down from
    // the top; 1 and 3 align left, 4 and 5 centre, 0 and 2 align right.
    for (int position = 0; position <= 5; ++position) {
        QList<Entry> stack;
        for (const Entry& e : qAsConst(m_entries)) {
            // Out-of-range positions join stack 0.
            const int p = (e.position >= 0 && e.position <= 5) ? e.position : 0;
            if (e.host == host && e.bar && p == position)
                stack << e;
        }
        // The newest (or most recently raised) notification sits nearest the edge.
        std::sort(stack.begin(), stack.end(), [](const Entry& a, const Entry& b) { return a.sequence > b.sequence; });
        const bool bottom = position == 2 || position == 3 || position == 5;
        // y is the stack's next free edge; bottom stacks start one past the area's last row.
        int y = bottom ? area.bottom() + 1 : area.top();
        for (const Entry& e : qAsConst(stack)) {
            const int w = e.bar->preferredWidth(area.width());
            const int h = e.bar->heightFor(w);
            int x = area.right() + 1 - w;
            if (position == 1 || position == 3)
                x = area.left();
            else if (position == 4 || position == 5)
                x = area.left() + (area.width() - w) / 2;
            // With area.bottom() at 599 and a bar 80 high, a bottom stack gets a rect from 520 to
            // 599, and the next bar's edge becomes 512 after the gap.
            QRect rect(x, bottom ? y - h : y, w, h);
            // Step past every overlay window in the way: up (bottom stacks) or down (top stacks), else beside
            // it, as far as the host leaves room.
            const auto clash = [&](const QRect& r) -> const QRect* {
                for (const QRect& obstacle : obstacles)
                    if (r.intersects(obstacle.adjusted(-gap, -gap, gap, gap)))
                        return &obstacle;
                return nullptr;
            };
            // Bounded to twice the overlay count plus one pass, so chains of overlays cannot loop
            // forever.
            for (int pass = 0; pass <= 2 * obstacles.size(); ++pass) {
                const QRect* obstacle = clash(rect);
                if (!obstacle)
                    break;
                // Order of preference: past the overlay vertically in the stack's direction, then
                // to its right, then to its left.
                const QRect candidates[] = {
                    rect.translated(0, bottom ? obstacle->top() - gap - (rect.bottom() + 1)
                                              : obstacle->bottom() + 1 + gap - rect.top()),
                    rect.translated(obstacle->right() + 1 + gap - rect.left(), 0),
                    rect.translated(obstacle->left() - gap - (rect.right() + 1), 0),
                };
                QRect next = rect;
                for (const QRect& candidate : candidates)
                    if (area.contains(candidate) && !clash(candidate)) {
                        next = candidate;
                        break;
                    }
                // If no candidate is both inside the area and clash-free, one inside the area is
                // still taken so the next pass can step past the next overlay.
                if (next == rect)
                    for (const QRect& candidate : candidates)
                        if (area.contains(candidate)) {
                            next = candidate;
                            break;
                        }
                // No candidate fits the area, so the bar stays where it is.
                if (next == rect)
                    break;
                rect = next;
            }
            // If stepping still ends in a clash or outside the area, a narrowed spot beside an
            // overlay is tried, and if there is none the bar keeps its current rect.
            if (clash(rect) || !area.contains(rect))
                rect = besideAnOverlay(e.bar, y, area, obstacles, bottom).value_or(rect);
            e.bar->setGeometry(rect);
            // The next bar starts a gap beyond where this bar actually landed, not where it was
            // first placed.
            y = bottom ? rect.top() - gap : rect.bottom() + 1 + gap;
            // Bars are raised in stack order, newest first, so where bars overlap an older one
            // ends on top.
            e.bar->raise();
        }
    }
}

void UxNotificationManager::addAvoidedWidget(QWidget* widget)
{
    if (!widget)
        return;
    // Duplicates are ignored, so each widget is listed and connected once.
    for (const QPointer<QWidget>& known : qAsConst(m_avoided))
        if (known == widget)
            return;
    m_avoided.append(widget);
    // A tool window moves as a whole: its own moves are watched along with the widget.
    widget->installEventFilter(this);
    if (QWidget* window = widget->window(); window != widget)
        window->installEventFilter(this);
    // Destruction triggers a deferred relayout, which also prunes the null pointer left in the
    // list.
    connect(widget, &QObject::destroyed, this, [this] { scheduleLayoutAllHosts(); });
    scheduleLayoutAllHosts();
}

void UxNotificationManager::removeAvoidedWidget(QWidget* widget)
{
    // The relayout lets bars that stepped around this widget move back.
    m_avoided.removeAll(QPointer<QWidget>(widget));
    scheduleLayoutAllHosts();
}

QList<QRect> UxNotificationManager::avoidedRects(QWidget* host) const
{
    QList<QRect> rects;
    // Without a host window there is nothing to avoid.
    QWidget* hostWindow = host ? host->window() : nullptr;
    if (!hostWindow)
        return rects;
    for (const QPointer<QWidget>& widget : m_avoided) {
        // Hidden or zero-size overlays are ignored.
        if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
            continue;
        // Only overlays that belong to the host's window (its children or windows owned by it).
        bool ours = false;
        // Walks the parent chain; a top-level widget's parentWidget is its owner, so tool windows
        // owned by the host's window count too.
        for (QWidget* w = widget; w && !ours; w = w->parentWidget())
            ours = w == hostWindow;
        // The overlay's top-left is mapped through global coordinates into the host's, because the
        // overlay may sit in another window.
        if (ours)
            rects << QRect(host->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
    }
    return rects;
}

void UxNotificationManager::scheduleLayoutAllHosts()
{
    // Many events in one pass of the event loop collapse into a single relayout.
    if (m_layoutScheduled)
        return;
    m_layoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_layoutScheduled = false;
        // Drops entries whose widgets were destroyed before laying out.
        m_avoided.removeAll(QPointer<QWidget>());
        layoutAllHosts();
    });
}

bool UxNotificationManager::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        // Overlay changes matter only while bars exist.
        if (!m_entries.isEmpty()) {
            // Matches the overlay itself or its window, because addAvoidedWidget also watches the
            // window to catch moves of the whole tool window.
            for (const QPointer<QWidget>& widget : qAsConst(m_avoided))
                if (widget && (widget == watched || widget->window() == watched)) {
                    scheduleLayoutAllHosts();
                    break;
                }
        }
        break;
    default:
        break;
    }
    // Host resizes are laid out at once rather than deferred, so bars follow the host's edges in
    // the same pass; widgets that host no entries are skipped.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        auto* widget = qobject_cast<QWidget*>(watched);
        for (const Entry& e : qAsConst(m_entries)) {
            if (e.host == widget) {
                layoutHost(widget);
                break;
            }
        }
    }
    // Events are never consumed here.
    return QObject::eventFilter(watched, event);
}

#include "UxWidgets/moc_UxNotificationManager.cpp"
