#pragma once

#include <QColor>
#include <QIconEngine>
#include <QSize>

class QPainter;

namespace ux {

// Renders an SVG file as an icon, tinted (colorMode 0) with a fixed colour or, when the colour is invalid,
// with the theme's text colour at paint time.
class TintedSvgIconEngine : public QIconEngine
{
public:
    TintedSvgIconEngine(const QString& path, const QSize& iconSize, qreal contentScale, int colorMode, int stateMode,
                        const QColor& color);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QString m_path;
    QSize m_iconSize;
    qreal m_contentScale;   // share of the icon box the drawing fills (glyph size / icon size)
    int m_colorMode;
    int m_stateMode;
    QColor m_color;
};

// Renders `path` into an image of `deviceSize` px, the drawing filling `contentScale` of it, centred; tinted
// with `color` unless it is invalid.
QImage renderSvg(const QString& path, const QSize& deviceSize, qreal contentScale, const QColor& color);

} // namespace ux
