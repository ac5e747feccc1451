#pragma once

#include <QString>

#include <functional>

class QWidget;

// The side of the UI controller the right-tool contribution sees.
class ISectionPlaneCanvasRightToolView
{
public:
    virtual ~ISectionPlaneCanvasRightToolView() = default;
    // The right-tool button, or null.
    virtual QWidget* toolButton() const = 0;
    // Builds the flyouts beside `anchor` (the placed button) inside `boundary`; false when it cannot.
    virtual bool attachFlyout(QWidget* anchor, QWidget* boundary) = 0;
    virtual void detachFlyout() = 0;
};

// Puts the section plane's button into the canvas tool bar over the bus (register 81, unregister 83)
// and attaches the flyouts to the placed button. A missing or refusing host only costs the button:
// it logs why and the plane keeps working. GUI thread only.
class SectionPlaneCanvasRightToolContribution
{
public:
    static const QString StableId;   // "SectionPlane.ElevationClipping"
    static constexpr int Order = 200;

    using BoundaryProvider = std::function<QWidget*()>;

    // `view` is not owned and must outlive the contribution.
    SectionPlaneCanvasRightToolContribution(ISectionPlaneCanvasRightToolView* view, BoundaryProvider boundaryProvider);
    ~SectionPlaneCanvasRightToolContribution();
    SectionPlaneCanvasRightToolContribution(const SectionPlaneCanvasRightToolContribution&) = delete;
    SectionPlaneCanvasRightToolContribution& operator=(const SectionPlaneCanvasRightToolContribution&) = delete;

    void registerContribution();
    // Unregisters when registered, then always detaches the flyouts.
    void unregisterContribution();
    bool isRegistered() const { return m_registered; }

    // The main window's host widget, or null without a main window controller.
    static QWidget* mainWindowBoundary();

private:
    ISectionPlaneCanvasRightToolView* m_view;   // not owned
    BoundaryProvider m_boundaryProvider;
    bool m_registered = false;
};
