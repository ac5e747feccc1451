#pragma once

#include <QIconEngine>
#include <QString>

class QSvgRenderer;

// Draws the product logo from its small SVG so that it stays crisp at title-bar sizes: the four faces
// ("top-left", "bottom-left", "top-right", "bottom-right") are placed one by one and their top and bottom
// edges snapped to whole device pixels under any scale-only transform.
class TitleBarLogoIconEngine : public QIconEngine
{
public:
    static const QString ResourcePath; // ":/TarsilonHost/Resources/Icon/tarsilon_titlebar.svg"

    TitleBarLogoIconEngine();
    explicit TitleBarLogoIconEngine(const QString& svgPath);
    ~TitleBarLogoIconEngine() override;

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;

    // An icon over a new engine; the icon owns it.
    static QIcon createIcon();

private:
    QString path;
    QSvgRenderer* renderer = nullptr;
};
