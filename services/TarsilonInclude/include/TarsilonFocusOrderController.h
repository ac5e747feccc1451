#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLayout;

// Keeps the keyboard tab order of a window, dialog or panel in the order of its layouts (grid
// layouts row by row, then column by column). It never handles keys or moves focus: it only
// rebuilds Qt's tab chain with QWidget::setTabOrder, and only when the chain changed.
class TarsilonFocusOrderController : public QObject
{
    Q_OBJECT
public:
    using RootsProvider = std::function<QList<QWidget*>()>;

    // The watched widget is also the parent: the controller dies with it.
    TarsilonFocusOrderController(QWidget* watched, RootsProvider rootsProvider);
    ~TarsilonFocusOrderController() override;

    // Computes the chain and applies it when it differs from the one applied last.
    void applyFocusOrder();

    // The chain as it would be applied now.
    QList<QWidget*> collectFocusChain() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedulePass();
    void collectWidget(QWidget* widget, QWidget* window, QList<QWidget*>& chain, QSet<QWidget*>& visited) const;
    void collectLayout(QLayout* layout, QWidget* window, QList<QWidget*>& chain, QSet<QWidget*>& visited) const;

    QPointer<QWidget> m_watched;
    RootsProvider m_rootsProvider;
    QList<QPointer<QWidget>> m_appliedChain;
    bool m_applyPending = false;
};
