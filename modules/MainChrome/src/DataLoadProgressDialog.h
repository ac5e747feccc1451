#pragma once

#include <QElapsedTimer>

#include <UxWidgets/UxDialogPanel.h>

class QTimer;
class UxLabel;
class UxProgressRing;
class UxPushButton;

// The modal dialog shown while a model loads: a percentage ring that climbs one percent per tick towards
// the reported value, a status line and a Cancel button. Cancel, Escape and the close button ask once for
// cancellation while the load can still be cancelled. When it cannot (or a cancel is already under way),
// the close button sends the dialog to the background instead, so a stalled load never locks the window.
// The controller closes it with finish(), optionally running the ring up to 100 first.
class DataLoadProgressDialog : public UxDialogPanel
{
    Q_OBJECT
public:
    explicit DataLoadProgressDialog(QWidget* parent = nullptr);
    ~DataLoadProgressDialog() override;

    // Whether the user may cancel now; Escape and Cancel follow it.
    void setCancelable(bool cancelable);
    bool isCancelable() const { return m_cancelable; }
    bool isCanceling() const { return m_canceling; }
    bool isFinishing() const { return m_finishing; }
    bool isFinishAnimating() const { return m_finishAnimating; }

    // Moves the ring towards `percent` (clamped to 0..100): upwards one step per tick, downwards at once.
    void setTargetPercent(int percent);
    int displayedPercent() const { return m_displayedPercent; }
    int targetPercent() const { return m_targetPercent; }

    // Closes the dialog; with `animateToComplete` the ring first runs from its value to 100 in 15 steps of
    // 16 ms and the dialog closes 80 ms later. The user can no longer cancel or close it meanwhile.
    void finish(bool animateToComplete);
    void requestCancel();

    UxProgressRing* progressRing() const { return m_progressRing; }
    UxLabel* statusLabel() const { return m_statusLabel; }
    UxPushButton* cancelButton() const { return m_cancelButton; }

public slots:
    void reject() override;

signals:
    void cancelRequested();
    // The user closed the dialog while the load could not be cancelled; it is hidden, the load goes on.
    void sentToBackground();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslateUi();
    void updateCancelControls();
    void onAnimationTick();
    void startAnimation();
    int takeDueSteps();
    void showPercent(int percent);

    UxProgressRing* m_progressRing = nullptr;
    UxLabel* m_statusLabel = nullptr;
    UxPushButton* m_cancelButton = nullptr;
    QTimer* m_animationTimer = nullptr;
    // Wall-clock time behind the ticks: a busy GUI thread delivers them late, and each tick then makes
    // up the steps that were due, so the ring keeps its pace and the completion ends on time.
    QElapsedTimer m_tickClock;
    qint64 m_tickCarryMs = 0;
    int m_displayedPercent = 0;
    int m_targetPercent = 0;
    int m_finishStartPercent = 0;
    int m_finishStep = 0;
    int m_finishSteps = 1;
    bool m_canceling = false;
    bool m_cancelable = true;
    bool m_finishing = false;
    bool m_finishAnimating = false;
};
