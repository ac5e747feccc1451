#pragma once

#include "TarsilonStartupIssue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Collects start-up problems and shows them one after another as modal dialogs once the way is
// clear: the splash gone, no modal dialog open and (unless presenting without parent) the main
// window visible. It also hides the splash whenever a dialog window is shown.
class TarsilonStartupDialogController : public QObject
{
    Q_OBJECT
public:
    using Presenter = std::function<void(const TarsilonStartupIssue&, QWidget* parent)>;
    using ParentProvider = std::function<QWidget*()>;

    TarsilonStartupDialogController(QWidget* splash, Presenter presenter, ParentProvider parentProvider);
    ~TarsilonStartupDialogController() override;

    // Queues the issue (once); false without a presenter or for an empty title.
    bool presentIssue(const TarsilonStartupIssue& issue);
    void schedulePresentation();
    void presentPending();

    void setPresentationEnabled(bool enabled) { m_presentationEnabled = enabled; }
    bool presentationEnabled() const { return m_presentationEnabled; }
    void setPresentWithoutParent(bool enabled) { m_presentWithoutParent = enabled; }
    bool presentWithoutParent() const { return m_presentWithoutParent; }

    // Start-up failure: the issue goes first (its repeats removed), everything is shown at once
    // without a parent.
    void presentFailure(const TarsilonStartupIssue& issue);

    QList<TarsilonStartupIssue> pendingIssues() const { return m_pending; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_splash;
    Presenter m_presenter;
    ParentProvider m_parentProvider;
    QList<TarsilonStartupIssue> m_pending;
    bool m_presentationEnabled = false;
    bool m_presentWithoutParent = false;
    bool m_presenting = false;
    bool m_scheduled = false;
};
