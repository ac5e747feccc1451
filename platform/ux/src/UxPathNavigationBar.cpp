/*
 * Shows a path as breadcrumb buttons beside back, forward, up and refresh buttons, and keeps a
 * linear history of visited paths. setPathSegments, goBack, goForward, goUp and clickCrumb change
 * m_segments and, when recording or stepping, m_historyIndex; then rebuildCrumbs recreates the
 * crumb and chevron widgets and updateButtons enables the navigation buttons. layoutCrumbs runs
 * after each rebuild and on resize, and in overflow mode 1 hides leading crumbs into the overflow
 * menu when space is short. Navigation emits signals carrying the new segments, while refresh only
 * forwards the click.
 */
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconFont.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxPathNavigationBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {

// Common setup for the four navigation buttons: compact, subtle, icon-only with a 16 px glyph, and
// focusable by Tab only.
UxPushButton* makeIconButton(int glyph, const QString& name, QWidget* parent)
{
    auto* button = new UxPushButton(parent);
    button->setObjectName(name);
    button->setButtonStyle(UxPushButton::IconOnlyStyle);
    button->setDensity(UxButtonDensityCompact);
    button->setSubtle(true);
    button->setIcon(UxIcon::getFluentIcon(glyph, 16, 16, 16));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

UxPathNavigationBar::UxPathNavigationBar(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 8, 4);
    row->setSpacing(2);
    m_back = makeIconButton(UxFluentIconFont::Back, QStringLiteral("UxPathNavigationBarBack"), this);
    m_forward = makeIconButton(UxFluentIconFont::Forward, QStringLiteral("UxPathNavigationBarForward"), this);
    m_up = makeIconButton(UxFluentIconFont::Up, QStringLiteral("UxPathNavigationBarUp"), this);
    m_refresh = makeIconButton(UxFluentIconFont::Refresh, QStringLiteral("UxPathNavigationBarRefresh"), this);
    for (UxPushButton* b : {m_back, m_forward, m_up, m_refresh})
        row->addWidget(b, 0, Qt::AlignVCenter);
    row->addSpacing(6);

    m_crumbArea = new QWidget(this);
    // An Ignored horizontal policy lets the crumb area shrink below its contents; layoutCrumbs
    // then decides which crumbs stay visible.
    m_crumbArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_crumbRow = new QHBoxLayout(m_crumbArea);
    m_crumbRow->setContentsMargins(0, 0, 0, 0);
    m_crumbRow->setSpacing(0);
    // The overflow button sits first in the crumb row and opens a menu of hidden leading crumbs;
    // it stays hidden until layoutCrumbs needs it.
    m_overflow = new UxPushButton(QStringLiteral("\u2026"), m_crumbArea);
    m_overflow->setObjectName(QStringLiteral("UxPathNavigationBarOverflow"));
    m_overflow->setDensity(UxButtonDensityCompact);
    m_overflow->setSubtle(true);
    m_overflowMenu = new QMenu(this);
    m_overflow->setMenu(m_overflowMenu);
    m_overflow->hide();
    row->addWidget(m_crumbArea, 1);

    connect(m_back, &QAbstractButton::clicked, this, &UxPathNavigationBar::goBack);
    connect(m_forward, &QAbstractButton::clicked, this, &UxPathNavigationBar::goForward);
    connect(m_up, &QAbstractButton::clicked, this, &UxPathNavigationBar::goUp);
    connect(m_refresh, &QAbstractButton::clicked, this, &UxPathNavigationBar::refreshRequested);
    // Theme changes repaint the frame drawn in paintEvent.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // With no history yet, back, forward and up all start disabled.
    updateButtons();
}

UxPathNavigationBar::~UxPathNavigationBar() = default;

void UxPathNavigationBar::setPathSegments(const QStringList& segments, bool record)
{
    // Recording pushes a new step unless the path equals the current one, dropping forward steps
    // first. With history A, A/B, A/B/C at index 1, recording A/X gives A, A/B, A/X at index 2.
    if (record && (m_historyIndex < 0 || m_history.value(m_historyIndex) != segments)) {
        while (m_history.size() > m_historyIndex + 1)
            m_history.removeLast();
        m_history.append(segments);
        m_historyIndex = m_history.size() - 1;
    } else if (m_historyIndex >= 0 && !record) {
        // Replaces the current step so back and forward stay consistent with what is shown.
        m_history[m_historyIndex] = segments;
    }
    // When recording an identical path, or not recording with no history yet, only the shown path
    // changes.
    m_segments = segments;
    rebuildCrumbs();
    updateButtons();
}

QStringList UxPathNavigationBar::getPathSegments() const
{
    return m_segments;
}

void UxPathNavigationBar::clearHistory()
{
    m_history.clear();
    // History restarts at the current path, so both back and forward become disabled.
    m_history.append(m_segments);
    m_historyIndex = 0;
    updateButtons();
}

bool UxPathNavigationBar::canGoBack() const
{
    return m_historyIndex > 0;
}

bool UxPathNavigationBar::canGoForward() const
{
    // False until some path has been recorded.
    return m_historyIndex >= 0 && m_historyIndex + 1 < m_history.size();
}

void UxPathNavigationBar::goBack()
{
    if (!canGoBack())
        return;
    --m_historyIndex;
    m_segments = m_history.at(m_historyIndex);
    rebuildCrumbs();
    updateButtons();
    // Emitted after the bar already shows the earlier path; no new history step is made.
    emit backRequested(m_segments);
}

void UxPathNavigationBar::goForward()
{
    if (!canGoForward())
        return;
    ++m_historyIndex;
    m_segments = m_history.at(m_historyIndex);
    rebuildCrumbs();
    updateButtons();
    emit forwardRequested(m_segments);
}

void UxPathNavigationBar::goUp()
{
    // A single segment or an empty path has no parent.
    if (m_segments.size() <= 1)
        return;
    QStringList parent = m_segments;
    parent.removeLast();
    // Going up is recorded as a new step, so back returns to the child path.
    setPathSegments(parent, true);
    emit upRequested(parent);
}

void UxPathNavigationBar::setSubtle(bool subtle)
{
    m_subtle = subtle;
    update();
}

bool UxPathNavigationBar::getSubtle() const
{
    return m_subtle;
}

void UxPathNavigationBar::setBreadcrumbSubtle(bool subtle)
{
    m_breadcrumbSubtle = subtle;
    rebuildCrumbs();
}

bool UxPathNavigationBar::getBreadcrumbSubtle() const
{
    return m_breadcrumbSubtle;
}

void UxPathNavigationBar::setBreadcrumbsInteractive(bool interactive)
{
    m_interactive = interactive;
    rebuildCrumbs();
}

bool UxPathNavigationBar::getBreadcrumbsInteractive() const
{
    return m_interactive;
}

void UxPathNavigationBar::setOverflowMode(int mode)
{
    m_overflowMode = mode;
    layoutCrumbs();
}

int UxPathNavigationBar::getOverflowMode() const
{
    return m_overflowMode;
}

int UxPathNavigationBar::getOverflowCount() const
{
    return m_overflowCount;
}

void UxPathNavigationBar::clickCrumb(int index)
{
    // Ignored while crumbs are not interactive, which also covers overflow menu actions that call
    // here.
    if (!m_interactive || index < 0 || index >= m_segments.size())
        return;
    // Keeps segments 0 to index inclusive; clicking crumb 1 of A/B/C gives A/B.
    const QStringList cut = m_segments.mid(0, index + 1);
    setPathSegments(cut, true);
    emit breadcrumbClicked(index);
}

void UxPathNavigationBar::rebuildCrumbs()
{
    // Old crumbs and chevrons are deleted and every layout item removed; the overflow button is
    // only taken out of the layout, not deleted, and is added back first.
    qDeleteAll(m_crumbs);
    qDeleteAll(m_separators);
    m_crumbs.clear();
    m_separators.clear();
    while (m_crumbRow->count() > 0)
        delete m_crumbRow->takeAt(0);
    m_crumbRow->addWidget(m_overflow, 0, Qt::AlignVCenter);
    for (int i = 0; i < m_segments.size(); ++i) {
        if (i > 0) {
            // A 16 px chevron comes before every crumb but the first; the width estimate in
            // layoutCrumbs counts the same 16 px.
            auto* chevron = new UxIconLabel(UxIcon::getFluentIcon(UxFluentIconFont::ChevronRightSmall, 12, 12, 12),
                                            m_crumbArea);
            chevron->setIconSize(QSize(12, 12));
            chevron->setFixedWidth(16);
            m_separators.append(chevron);
            m_crumbRow->addWidget(chevron, 0, Qt::AlignVCenter);
        }
        auto* crumb = new UxPushButton(m_segments.at(i), m_crumbArea);
        crumb->setObjectName(QStringLiteral("UxPathNavigationBarCrumb%1").arg(i));
        crumb->setDensity(UxButtonDensityCompact);
        crumb->setButtonStyle(UxPushButton::TextOnlyStyle);
        // Non-interactive crumbs are both disabled and drawn subtle.
        crumb->setSubtle(m_breadcrumbSubtle || !m_interactive);
        crumb->setEnabled(m_interactive);
        crumb->setToolTip(m_segments.at(i));
        // The captured index makes the click truncate the path to this crumb.
        connect(crumb, &QAbstractButton::clicked, this, [this, i] { clickCrumb(i); });
        m_crumbs.append(crumb);
        m_crumbRow->addWidget(crumb, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the crumbs packed to the left.
    m_crumbRow->addStretch(1);
    layoutCrumbs();
}

void UxPathNavigationBar::layoutCrumbs()
{
    // The crumb area sits right of the buttons; on a resize its own geometry is not updated yet.
    const int available = qMax(0, width() - m_crumbArea->x() - layout()->contentsMargins().right());
    // Everything is shown again and the menu rebuilt on each pass, so a wider bar brings hidden
    // crumbs back.
    for (QWidget* w : qAsConst(m_crumbs))
        w->show();
    for (QWidget* w : qAsConst(m_separators))
        w->show();
    m_overflowMenu->clear();
    m_overflowCount = 0;
    if (m_overflowMode == 1 && !m_crumbs.isEmpty()) {
        // Width needed for the crumbs from hidden onward: the overflow button when any are hidden,
        // each crumb's size hint, and 16 per separator.
        auto needed = [&](int hidden) {
            int w = hidden > 0 ? m_overflow->sizeHint().width() : 0;
            for (int i = hidden; i < m_crumbs.size(); ++i) {
                w += m_crumbs.at(i)->sizeHint().width();
                if (i > 0)
                    w += 16;
            }
            return w;
        };
        // Keep at least the last crumb.
        while (m_overflowCount < m_crumbs.size() - 1 && needed(m_overflowCount) > available)
            ++m_overflowCount;
        // Leading crumbs were hidden one by one until the rest fit; with four 100 px crumbs, a 30
        // px overflow button and 300 px available, hiding none needs 448, one 378 and two 262, so
        // two go into the menu.
        for (int i = 0; i < m_overflowCount; ++i) {
            m_crumbs.at(i)->hide();
            // Separator i sits between crumb i and crumb i + 1, so the first visible crumb has no
            // chevron before it.
            if (i < m_separators.size())
                m_separators.at(i)->hide();
            // The menu lists hidden crumbs in path order, and choosing one navigates like a click
            // on that crumb.
            QAction* action = m_overflowMenu->addAction(m_segments.at(i));
            connect(action, &QAction::triggered, this, [this, i] { clickCrumb(i); });
        }
    }
    m_overflow->setVisible(m_overflowCount > 0);
}

void UxPathNavigationBar::updateButtons()
{
    m_back->setEnabled(canGoBack());
    m_forward->setEnabled(canGoForward());
    // Up needs at least one parent segment.
    m_up->setEnabled(m_segments.size() > 1);
}

void UxPathNavigationBar::paintEvent(QPaintEvent*)
{
    // Subtle mode draws neither frame nor fill.
    if (m_subtle)
        return;
    UxTheme* t = UxTheme::getInstance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t->getCurrentModeSystemColor(UxTheme::ControlStrokeRestColor), 1));
    p.setBrush(t->getCurrentModeSystemColor(UxTheme::ControlFillRestColor));
    // The half-pixel inset keeps the 1 px stroke on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void UxPathNavigationBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Which crumbs fit depends on the bar's width, so they are recomputed on every resize.
    layoutCrumbs();
}

void UxPathNavigationBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Re-applies the history-based enabled states when the bar's enabled state changes.
    if (event->type() == QEvent::EnabledChange)
        updateButtons();
}

#include "UxWidgets/moc_UxPathNavigationBar.cpp"
