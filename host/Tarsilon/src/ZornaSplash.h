#pragma once

#include <UxWidgets/UxFramelessWidget.h>

class QPropertyAnimation;
class UxLabel;
class UxProgressBar;

// The small frameless window shown while the modules start: product name and logo, the module
// manager's current step, a percentage and a progress bar. Fades out once the main window is up.
class ZornaSplash : public UxFramelessWidget
{
    Q_OBJECT
public:
    ZornaSplash();
    ~ZornaSplash() override;

    void fadeOut();
    QPropertyAnimation* fadeAnimation() const { return m_fade; }

    // For tests: what the status row shows.
    QString statusText() const;
    QString percentText() const;
    UxProgressBar* progressBar() const { return m_progressBar; }

public slots:
    void updateProgress(int current, int total, const QString& message);

protected:
    void changeEvent(QEvent* event) override;
    void paintBackground(QPainter* painter, const QRect& rect) override;

private:
    void retranslate();
    void applyTextColors();

    QString m_message;
    UxLabel* m_statusLabel = nullptr;
    UxLabel* m_percentLabel = nullptr;
    UxProgressBar* m_progressBar = nullptr;
    QPropertyAnimation* m_fade = nullptr;
};
