/*
 * Builds the right-edge tool bar and keeps its two built-in buttons in step with the state the
 * controller stores through setToolState. updateState reads the lock button's checked state rather
 * than a stored flag, so whoever changes that state must call it afterwards. It also runs at the
 * end of construction and on each language change.
 */
#include "ToolBarOverlay.h"

#include "CanvasRightToolRegistry.h"

#include <TarsilonFocusOrderController.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>

#include <QEvent>

namespace {

constexpr int LockGlyph = 0xE72E;
constexpr int LockedGlyph = 0xE785;
constexpr int OrbitHereGlyph = 0xEF4B;   // the library's own icon font

UxPushButton* makeToolButton(const QIcon& icon, QWidget* parent)
{
    // Icon-only, compact, subtle buttons with 16 × 16 icons, shared by both built-in tools.
    auto* button = new UxPushButton(icon, QString(), parent);
    button->setButtonStyle(UxPushButton::IconOnlyStyle);
    button->setDensity(UxButtonDensityCompact);
    button->setSubtle(true);
    button->setIconSize(QSize(16, 16));
    return button;
}

} // namespace

ToolBarOverlay::ToolBarOverlay() : UxCommandBar(Qt::Vertical)
{
    setObjectName(QStringLiteral("ToolBarOverlay"));
    setSubtle(true);
    setSurfaceRole(1);
    m_lockButton = makeToolButton(UxIcon::getFluentIcon(LockGlyph, 16, 16, 16), this);
    m_lockButton->setObjectName(QStringLiteral("ToolBarLockButton"));
    m_lockButton->setCheckable(true);
    m_lockButton->setNeutralTheme(true);
    addButton(m_lockButton);
    addSeparator();
    m_orbitButton = makeToolButton(UxIcon::getUxIcon(OrbitHereGlyph, 16, 16, 16), this);
    m_orbitButton->setObjectName(QStringLiteral("ToolBarOrbitButton"));
    addButton(m_orbitButton);
    connect(m_lockButton, &QAbstractButton::clicked, this, &ToolBarOverlay::observationPointLockClicked);
    connect(m_orbitButton, &QAbstractButton::clicked, this, &ToolBarOverlay::orbitAroundCurrentPositionClicked);
    m_lockButton->setToolTip(tr("Lock Viewport Target"));
    m_orbitButton->setToolTip(tr("Orbit Current Position"));
    m_registry = std::make_unique<CanvasRightToolRegistry>(this);
    // Computes the bar's tab order with the bar itself as the only root, the same form
    // firstFocusableWidget uses; the object is not kept in a member.
    new TarsilonFocusOrderController(this, [this] { return QList<QWidget*>{this}; });
    // Replaces the plain tool tips set just above with the state-dependent ones.
    updateState();
}

ToolBarOverlay::~ToolBarOverlay()
{
    // Contributed buttons leave the bar before its children are deleted.
    m_registry.reset();
}

void ToolBarOverlay::setToolState(int navMode, bool dataLoaded, bool lockApplicable)
{
    m_navMode = navMode;
    m_dataLoaded = dataLoaded;
    m_lockApplicable = lockApplicable;
    updateState();
}

void ToolBarOverlay::updateState()
{
    // The icon follows the button's checked state, not a stored lock flag.
    const bool locked = m_lockButton->isChecked();
    const bool fly = m_navMode == 1;
    // Lock needs loaded data, orbit mode (0) and an applicable lock; orbiting around the current
    // position needs loaded data and fly mode (1).
    m_lockButton->setEnabled(m_dataLoaded && m_navMode == 0 && m_lockApplicable);
    m_orbitButton->setEnabled(m_dataLoaded && fly);
    m_lockButton->setIcon(UxIcon::getFluentIcon(locked ? LockedGlyph : LockGlyph, 16, 16, 16));

    QString lockTip;
    // Tool tip precedence: no data first, then fly mode, then an inapplicable lock, then the lock
    // or unlock hint naming the L key.
    if (!m_dataLoaded)
        lockTip = tr("After loading data, lock the current viewport target for continuous orbit viewing.");
    else if (fly)
        lockTip = locked ? tr("Unlock the current viewport target. Switch to orbit mode to use it.")
                         : tr("Lock the current viewport target for continuous orbit viewing. Switch to orbit mode "
                              "to use it.");
    else if (!m_lockApplicable)
        lockTip = tr("Rotation and zoom already use the viewport center; locking the viewport target is not needed.");
    else
        lockTip = locked ? tr("Press %1 to unlock the current viewport target.").arg(QStringLiteral("L"))
                         : tr("Press %1 to lock the current viewport target for continuous orbit viewing.")
                               .arg(QStringLiteral("L"));
    m_lockButton->setToolTip(lockTip);

    QString orbitTip;
    if (!m_dataLoaded)
        orbitTip = tr("After loading data, use the current fly position as an orbit target.");
    else if (fly)
        orbitTip = tr("Use the current fly position as an orbit target, then return to orbit mode.");
    else
        orbitTip = tr("Use a fly position as an orbit target. Switch to fly mode and move to the target position "
                      "first.");
    m_orbitButton->setToolTip(orbitTip);
}

void ToolBarOverlay::changeEvent(QEvent* event)
{
    // The base class handles the event first; a language change then rebuilds every translated
    // tool tip.
    UxCommandBar::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        updateState();
}

#include "moc_ToolBarOverlay.cpp"
