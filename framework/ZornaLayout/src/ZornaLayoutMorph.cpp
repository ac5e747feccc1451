/*
 * Drives overlay/dock morphs with two pieces: an animation object that moves a target's geometry
 * between two rects while running its progress property from 0 to 1, both with the same duration
 * and easing, and a widget that cross-fades a before and an after snapshot according to its
 * progress. When both animations end, the driver calls done and deletes its group and itself, so
 * each instance serves one morph.
 */
#include "ZornaLayoutMorph.h"

#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

void ZornaLayoutDefaultMorphAnimation::start(QWidget* target, const QRect& from, const QRect& to,
                                             std::function<void()> done)
{
    // With no target, done still runs at once so the caller's completion step is not skipped.
    if (!target) {
        if (done)
            done();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    auto* geometry = new QPropertyAnimation(target, "geometry", group);
    geometry->setStartValue(from);
    geometry->setEndValue(to);
    geometry->setDuration(kDurationMs);
    geometry->setEasingCurve(QEasingCurve::OutCubic);
    auto* progress = new QPropertyAnimation(target, "progress", group);
    progress->setStartValue(0.0);
    progress->setEndValue(1.0);
    progress->setDuration(kDurationMs);
    progress->setEasingCurve(QEasingCurve::OutCubic);
    // done is moved into the lambda and runs once, when both parallel animations have finished.
    connect(group, &QParallelAnimationGroup::finished, this, [this, group, done = std::move(done)] {
        if (done)
            done();
        group->deleteLater();
        deleteLater();
    });
    group->start();
}

ZornaLayoutMorphWidget::ZornaLayoutMorphWidget(const QPixmap& before, const QPixmap& after, QWidget* parent)
    : QWidget(parent)
    , beforeSnapshot(before)
    , afterSnapshot(after)
{
}

ZornaLayoutMorphWidget::~ZornaLayoutMorphWidget() = default;

double ZornaLayoutMorphWidget::progress() const
{
    return progressValue;
}

void ZornaLayoutMorphWidget::setProgress(double progress)
{
    progressValue = progress;
    update();
}

double ZornaLayoutMorphWidget::beforeOpacity(double progress)
{
    // The bump 0.08·p·(1−p) peaks at p = 0.5, giving 0.5 + 0.02 = 0.52, so both layers sit
    // slightly above a plain linear cross-fade mid-way and meet it at the ends.
    const double bump = 0.08 * progress * (1.0 - progress);
    return qBound(0.0, (1.0 - progress) + bump, 1.0);
}

double ZornaLayoutMorphWidget::afterOpacity(double progress)
{
    const double bump = 0.08 * progress * (1.0 - progress);
    // Mirror of beforeOpacity: at p = 0.25 it gives 0.25 + 0.015 = 0.265.
    return qBound(0.0, progress + bump, 1.0);
}

void ZornaLayoutMorphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const double before = beforeOpacity(progressValue);
    // Layers below 0.001 opacity are skipped: at progress 0 only the before snapshot is drawn, at
    // 1 only the after snapshot.
    if (before > 0.001) {
        painter.setOpacity(before);
        // Each snapshot is stretched to the widget's rect, smoothed by SmoothPixmapTransform.
        painter.drawPixmap(rect(), beforeSnapshot);
    }
    const double after = afterOpacity(progressValue);
    if (after > 0.001) {
        painter.setOpacity(after);
        painter.drawPixmap(rect(), afterSnapshot);
    }
}

#include "moc_ZornaLayoutMorph.cpp"
