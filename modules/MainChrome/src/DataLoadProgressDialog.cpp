/*
 * Shows a modal progress dialog for data loading, with a progress ring, a status label and a
 * cancel button. Each reported percentage becomes a target: a higher one is climbed one percent
 * per elapsed timer tick, and a lower one is shown at once. finish either animates the ring to 100
 * over a fixed number of ticks and closes after a short delay, or closes at once. m_cancelable,
 * m_canceling and m_finishing together decide whether Escape and the cancel button work. A close
 * while still loading either requests cancellation or hides the dialog and emits sentToBackground.
 */
#include "DataLoadProgressDialog.h"

#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>

#include <QCloseEvent>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The climb ticks every 15 ms. The finish animation ticks every 16 ms over 15 steps, and the
// dialog closes 80 ms after it reaches its target.
constexpr int kTickMs = 15;
constexpr int kFinishTickMs = 16;
constexpr int kFinishSteps = 15;
constexpr int kCloseDelayMs = 80;
constexpr int kCancelButtonId = 1;

} // namespace

DataLoadProgressDialog::DataLoadProgressDialog(QWidget* parent)
    : UxDialogPanel(parent)
{
    setModality(1);
    setMaskType(ParentMask);
    setAutoClose(false);
    resize(360, 300);

    auto* central = new QWidget(this);
    central->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addStretch();
    m_progressRing = new UxProgressRing(central);
    m_progressRing->setRange(0, 100);
    m_progressRing->setValue(0);
    m_progressRing->setTextVisible(true);
    m_progressRing->setFixedSize(120, 120);
    layout->addWidget(m_progressRing, 0, Qt::AlignHCenter);
    m_statusLabel = new UxLabel(central);
    m_statusLabel->setTextStyle(2);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);
    layout->addStretch();
    setCentralWidget(central);

    // The button starts without text; retranslateUi sets both its text and its width.
    m_cancelButton = addCustomButton(QString(), kCancelButtonId, -1);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &DataLoadProgressDialog::requestCancel);

    m_animationTimer = new QTimer(this);
    m_animationTimer->setInterval(kTickMs);
    connect(m_animationTimer, &QTimer::timeout, this, &DataLoadProgressDialog::onAnimationTick);

    // Runs last because it uses the button and label created above, and it also applies the first
    // cancel enablement.
    retranslateUi();
    central->setFocus();
}

DataLoadProgressDialog::~DataLoadProgressDialog() = default;

void DataLoadProgressDialog::setCancelable(bool cancelable)
{
    m_cancelable = cancelable;
    updateCancelControls();
}

void DataLoadProgressDialog::updateCancelControls()
{
    // Cancel works only while the load can be canceled and neither a cancel nor a finish is under
    // way; Escape follows the button.
    const bool enabled = m_cancelable && !m_canceling && !m_finishing;
    setEscapeKeyEnabled(enabled);
    m_cancelButton->setEnabled(enabled);
}

void DataLoadProgressDialog::showPercent(int percent)
{
    // Clamped to 0..100, so 130 shows 100 and -5 shows 0.
    m_displayedPercent = qBound(0, percent, 100);
    m_progressRing->setValue(m_displayedPercent);
}

void DataLoadProgressDialog::setTargetPercent(int percent)
{
    // Once finishing has begun, late progress reports are ignored so they cannot disturb the final
    // animation.
    if (m_finishing)
        return;
    const int target = qBound(0, percent, 100);
    // A higher target is climbed by the timer, while an equal or lower one is shown at once and
    // stops any climb. From 40, a target of 70 animates, but 30 jumps straight to 30.
    if (target > m_displayedPercent) {
        m_targetPercent = target;
        if (!m_animationTimer->isActive())
            startAnimation();
        return;
    }
    m_targetPercent = target;
    showPercent(target);
    m_animationTimer->stop();
}

void DataLoadProgressDialog::startAnimation()
{
    // The clock and the carry restart with the timer, so the first tick counts only time since the
    // start.
    m_tickClock.start();
    m_tickCarryMs = 0;
    m_animationTimer->start();
}

// The ticks due since the last one (at least one): one per interval of wall-clock time.
int DataLoadProgressDialog::takeDueSteps()
{
    // Elapsed time plus the carried remainder is split into whole intervals, and the rest carries
    // over. With 15 ms ticks, 37 ms elapsed plus 4 carried gives 41: 2 steps with 11 carried. The
    // result is held between 1 and 100.
    const int interval = qMax(1, m_animationTimer->interval());
    if (!m_tickClock.isValid()) {
        m_tickClock.start();
        return 1;
    }
    const qint64 elapsed = m_tickClock.restart() + m_tickCarryMs;
    m_tickCarryMs = elapsed % interval;
    return int(qBound<qint64>(1, elapsed / interval, 100));
}

void DataLoadProgressDialog::onAnimationTick()
{
    const int steps = takeDueSteps();
    // In the finish animation the step advances by the due ticks, and the value is start +
    // step*span/steps rounded to nearest. From 40 with a span of 60 over 15 steps, step 5 gives 40
    // + (300 + 7) / 15 = 60. qMax keeps the ring from moving backwards.
    if (m_finishAnimating) {
        m_finishStep = qMin(m_finishStep + steps, m_finishSteps);
        if (m_finishStep < m_finishSteps) {
            const int span = m_targetPercent - m_finishStartPercent;
            const int value = m_finishStartPercent + (m_finishStep * span + m_finishSteps / 2) / m_finishSteps;
            showPercent(qMax(m_displayedPercent, value));
        } else {
            showPercent(m_targetPercent);
            m_animationTimer->stop();
        }
    } else if (m_targetPercent > m_displayedPercent) {
        // In the normal climb each due tick adds one percent, never passing the target.
        showPercent(qMin(m_displayedPercent + steps, m_targetPercent));
        if (m_displayedPercent >= m_targetPercent)
            m_animationTimer->stop();
    } else {
        m_animationTimer->stop();
    }

    // Only a completed finish animation schedules the close. Clearing m_finishAnimating first
    // means the close is scheduled once, and with m_finishing set, closeEvent lets it through.
    if (!m_animationTimer->isActive() && m_finishAnimating && m_displayedPercent >= m_targetPercent) {
        m_finishAnimating = false;
        QTimer::singleShot(kCloseDelayMs, this, [this] { close(); });
    }
}

void DataLoadProgressDialog::finish(bool animateToComplete)
{
    // m_finishing is set first, so the cancel controls turn off and any later targets or cancel
    // requests are ignored.
    m_finishing = true;
    updateCancelControls();
    // Animates only when asked and while the ring is below 100; otherwise the dialog closes at
    // once.
    if (animateToComplete && m_displayedPercent < 100) {
        m_finishAnimating = true;
        m_targetPercent = 100;
        m_finishStartPercent = m_displayedPercent;
        m_finishStep = 0;
        m_finishSteps = kFinishSteps;
        // Switches the timer to the finish interval; a timer that is already running continues at
        // the new interval.
        m_animationTimer->setInterval(kFinishTickMs);
        if (!m_animationTimer->isActive())
            startAnimation();
        return;
    }
    m_finishAnimating = false;
    m_animationTimer->stop();
    close();
}

void DataLoadProgressDialog::requestCancel()
{
    // A cancel is requested at most once, and never while canceling is off or the load is
    // finishing.
    if (m_canceling || !m_cancelable || m_finishing)
        return;
    m_canceling = true;
    updateCancelControls();
    // Swaps the button and status texts to their canceling wording.
    retranslateUi();
    emit cancelRequested();
}

void DataLoadProgressDialog::reject()
{
    // A reject while loading becomes a cancel request instead of closing the dialog; once
    // finishing, it is ignored.
    if (!m_finishing)
        requestCancel();
}

void DataLoadProgressDialog::closeEvent(QCloseEvent* event)
{
    // Once finishing, the close proceeds normally; before that, every close is refused.
    if (m_finishing) {
        UxDialogPanel::closeEvent(event);
        return;
    }
    event->ignore();
    // A close while the load is cancelable turns into a cancel request.
    if (m_cancelable && !m_canceling) {
        requestCancel();
        return;
    }
    // Nothing to cancel (now): the load goes on without the dialog in the way.
    if (isVisible()) {
        // The signal is emitted only when the dialog was visible, so a repeated close while hidden
        // sends no second signal.
        hide();
        emit sentToBackground();
    }
}

void DataLoadProgressDialog::changeEvent(QEvent* event)
{
    UxDialogPanel::changeEvent(event);
    // All texts are rebuilt whenever the language changes.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void DataLoadProgressDialog::retranslateUi()
{
    setWindowTitle(tr("Loading Data"));
    const QString cancelText = tr("Cancel");
    const QString cancelingText = tr("Canceling...");
    // The button width fits the longer of both wordings, so switching to the canceling text does
    // not resize it.
    m_cancelButton->setTextWidthByContents({cancelText, cancelingText});
    m_cancelButton->setText(m_canceling ? cancelingText : cancelText);
    m_statusLabel->setText(m_canceling ? tr("Canceling data loading...") : tr("Loading..."));
    // Enablement is refreshed here as well, since the constructor relies on this call for its
    // first state.
    updateCancelControls();
}

#include "moc_DataLoadProgressDialog.cpp"
