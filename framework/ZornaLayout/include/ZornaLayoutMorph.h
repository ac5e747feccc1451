#pragma once

#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <functional>

// Flies a widget from one rectangle to another; deletes itself when done.
class ZornaLayoutMorphAnimation : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start(QWidget* target, const QRect& from, const QRect& to, std::function<void()> done) = 0;
};

// Geometry and cross-fade progress over 300 ms, OutCubic.
class ZornaLayoutDefaultMorphAnimation : public ZornaLayoutMorphAnimation
{
    Q_OBJECT

public:
    using ZornaLayoutMorphAnimation::ZornaLayoutMorphAnimation;
    void start(QWidget* target, const QRect& from, const QRect& to, std::function<void()> done) override;

    static constexpr int kDurationMs = 300;
};

// The snapshot window of a morph: cross-fades from the picture before the move to the one after it.
class ZornaLayoutMorphWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)

public:
    ZornaLayoutMorphWidget(const QPixmap& before, const QPixmap& after, QWidget* parent = nullptr);
    ~ZornaLayoutMorphWidget() override;

    double progress() const;
    void setProgress(double progress);

    // Opacities of the two pictures at a progress (each in [0, 1]).
    static double beforeOpacity(double progress);
    static double afterOpacity(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap beforeSnapshot;
    QPixmap afterSnapshot;
    double progressValue = 0.0;
};
