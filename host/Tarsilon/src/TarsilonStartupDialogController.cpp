/*
 * Queues start-up issues and shows them one at a time through the presenter once no splash or
 * modal widget is in the way. presentIssue() queues and schedules, and a zero timer runs
 * presentPending(). The application-wide event filter reschedules after hides and destroys and
 * hides the splash when a dialog appears. presentFailure() puts its issue first and presents at
 * once, without needing a parent window.
 */
#include "TarsilonStartupDialogController.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

TarsilonStartupDialogController::TarsilonStartupDialogController(QWidget* splash, Presenter presenter,
                                                                 ParentProvider parentProvider)
    : m_splash(splash)
    , m_presenter(std::move(presenter))
    , m_parentProvider(std::move(parentProvider))
{
    // Without an application object no filter is installed, so no hide or destroy event
    // reschedules.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TarsilonStartupDialogController::~TarsilonStartupDialogController() = default;

bool TarsilonStartupDialogController::presentIssue(const TarsilonStartupIssue& issue)
{
    if (!m_presenter || issue.title.isEmpty())
        return false;
    // An equal issue already queued is not added again, yet the call still returns true.
    if (!m_pending.contains(issue))
        m_pending.append(issue);
    schedulePresentation();
    return true;
}

void TarsilonStartupDialogController::schedulePresentation()
{
    // Merges all requests into a single zero-timer turn.
    if (!m_presentationEnabled || m_pending.isEmpty() || m_presenting || m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        presentPending();
    });
}

void TarsilonStartupDialogController::presentPending()
{
    if (!m_presentationEnabled || m_presenting || !m_presenter)
        return;
    if (m_splash && m_splash->isVisible())
        return;
    if (QApplication::activeModalWidget())
        return;

    m_presenting = true;
    QPointer<TarsilonStartupDialogController> self(this);
    while (!m_pending.isEmpty()) {
        QWidget* parent = nullptr;
        if (!m_presentWithoutParent) {
            parent = m_parentProvider ? m_parentProvider() : nullptr;
            // Without a visible parent the remaining issues stay queued for a later hide or
            // destroy event.
            if (!parent || !parent->isVisible())
                break;
        }
        // Copied before presenting, since the presenter may run a nested loop that changes the
        // queue; the removal below is guarded for the same reason.
        const TarsilonStartupIssue issue = m_pending.first();
        m_presenter(issue, parent);
        // The presenter may destroy this controller; then nothing else is touched.
        if (!self)
            return;
        if (!m_pending.isEmpty())
            m_pending.removeFirst();
    }
    m_presenting = false;
}

void TarsilonStartupDialogController::presentFailure(const TarsilonStartupIssue& issue)
{
    m_pending.removeAll(issue);
    m_pending.prepend(issue);
    m_presentationEnabled = true;
    m_presentWithoutParent = true;
    if (m_splash && m_splash->isVisible())
        m_splash->hide();
    presentPending();
}

bool TarsilonStartupDialogController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Show && watched->isWidgetType() && watched != m_splash) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow()
            && (widget->windowType() == Qt::Dialog || widget->inherits("UxDialog"))
            && m_splash && m_splash->isVisible())
            m_splash->hide();
    } else if (type == QEvent::Hide || type == QEvent::Destroy) {
        // Fires for hides and destroys of any object; the guards in schedulePresentation drop the
        // repeats.
        schedulePresentation();
    }
    return false;
}

#include "moc_TarsilonStartupDialogController.cpp"
