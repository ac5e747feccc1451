#pragma once

#include <UxWidgets/UxPushButton.h>

// The canvas status-bar button that sums up the active cloud downloads ("2 downloads · 3.4 MB/s · 1 min 05 s").
// Visible exactly while it has a text and a parent widget; the owner sets the text. GUI thread only.
class VespiraDownloadStatusButton : public UxPushButton
{
    Q_OBJECT
public:
    explicit VespiraDownloadStatusButton(QWidget* parent = nullptr);

    // Equal texts change nothing. Otherwise sets the text, clears the tool tip, fixes the width to the size
    // hint and applies the visibility rule.
    void setStatusText(const QString& text);
    QString statusText() const { return m_statusText; }

    static constexpr int MinimumTextWidth = 112;

protected:
    bool event(QEvent* event) override;
    QSize calculateSizeHint() const override;
    void drawIconAndText(QPainter& painter, const QRect& rect) override;

private:
    void applyVisibility();

    QString m_statusText;
};
