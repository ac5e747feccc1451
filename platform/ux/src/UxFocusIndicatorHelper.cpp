/*
 * Keeps one application-wide decision on whether keyboard focus indicators should show. An event
 * filter on the QApplication sets it on Tab or Backtab key presses or tab focus changes, and
 * clears it on mouse presses or mouse focus. install creates the tracker once, and every query
 * reads false until then.
 */
#include <UxWidgets/UxFocusIndicatorHelper.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Sees every event of the application; keyboard focus travel shows the indicator, the mouse hides it.
class FocusIndicatorTracker : public QObject
{
public:
    using QObject::QObject;
    // State shared by every caller of the helper.
    bool visible = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
                visible = true;
            break;
        }
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                visible = true;
            else if (reason == Qt::MouseFocusReason)
                visible = false;
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            visible = false;
            break;
        default:
            break;
        }
        // Only observes; no event is consumed.
        return QObject::eventFilter(watched, event);
    }
};

QPointer<FocusIndicatorTracker>& tracker()
{
    // The QPointer reads null once the tracker dies with its application, so the queries fall back
    // to false.
    static QPointer<FocusIndicatorTracker> t;
    return t;
}

} // namespace

bool UxFocusIndicatorHelper::getFocusIndicatorVisible()
{
    return tracker() && tracker()->visible;
}

bool UxFocusIndicatorHelper::getKeyboardFocusIndicatorActive()
{
    return getFocusIndicatorVisible();
}

void UxFocusIndicatorHelper::requestKeyboardFocusIndicator()
{
    // Has no effect before install.
    if (tracker())
        tracker()->visible = true;
}

void UxFocusIndicatorHelper::install()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Needs a QApplication and installs at most one tracker.
    if (!app || tracker())
        return;
    auto* t = new FocusIndicatorTracker(app);
    app->installEventFilter(t);
    tracker() = t;
}
