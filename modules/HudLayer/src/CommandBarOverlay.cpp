/*
 * Builds the command bar's three controls and mediates between them and the controller. The set...
 * methods fill the controls under signal blockers. User changes to the combo box or segmented
 * control become displayOptionSelected or navOptionSelected, carrying the picked item's data.
 * retranslate rewrites the tool tips whenever the language, the nav list or the full-screen state
 * changes.
 */
#include "CommandBarOverlay.h"

#include <TarsilonFocusOrderController.h>
#include <TarsilonNavMode.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxSegmentedControl.h>

#include <QEvent>
#include <QSignalBlocker>

namespace {

constexpr int EnterFullscreenGlyph = 0xE740;
constexpr int LeaveFullscreenGlyph = 0xE73F;
constexpr int OrbitGlyph = 0xE8B6;   // the library's own icon font
constexpr int FlyGlyph = 0xF0FB;

// An invalid current never matches, so passing QVariant() selects nothing explicitly. Two
// selections are compared field by field. Any other pair uses QVariant equality, which for NavMode
// depends on the comparator the controller registers.
bool sameOption(const QVariant& a, const QVariant& b)
{
    if (!b.isValid())
        return false;
    const int selection = qMetaTypeId<PluginRenderModeSelection>();
    if (a.userType() == selection && b.userType() == selection)
        return a.value<PluginRenderModeSelection>() == b.value<PluginRenderModeSelection>();
    return a == b;
}

} // namespace

CommandBarOverlay::CommandBarOverlay() : UxCommandBar(Qt::Horizontal)
{
    setObjectName(QStringLiteral("CommandBarOverlay"));
    m_displayModeBox = new UxComboBox(this);
    m_displayModeBox->setObjectName(QStringLiteral("CommandBarDisplayModeBox"));
    m_displayModeBox->setSubtle(true);
    m_navModeControl = new UxSegmentedControl(this);
    m_navModeControl->setObjectName(QStringLiteral("CommandBarNavModeControl"));
    m_navModeControl->setSubtle(true);
    m_fullscreenButton = new UxPushButton(UxIcon::getFluentIcon(EnterFullscreenGlyph, 16, 16, 16), QString(), this);
    m_fullscreenButton->setObjectName(QStringLiteral("CommandBarFullscreenButton"));
    m_fullscreenButton->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_fullscreenButton->setSubtle(true);
    addWidget(m_displayModeBox);
    addWidget(m_navModeControl);
    addSeparator();
    addButton(m_fullscreenButton);
    // The box stays hidden until setDisplayOptions receives more than one option.
    m_displayModeBox->hide();

    // Index -1 comes from an emptied box, and items without data are ignored. Changes made while
    // the box's signals are blocked never reach this lambda.
    connect(m_displayModeBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index < 0)
            return;
        const QVariant data = m_displayModeBox->itemData(index, Qt::UserRole);
        if (data.isValid())
            emit displayOptionSelected(data);
    });
    // As with the box, only user changes arrive here, since setNavOptions blocks the control's
    // signals while it fills.
    connect(m_navModeControl, &UxSegmentedControl::currentChanged, this, [this](int index) {
        if (index < 0)
            return;
        const QVariant data = m_navModeControl->buttonData(index);
        if (data.isValid())
            emit navOptionSelected(data);
    });
    connect(m_fullscreenButton, &QAbstractButton::clicked, this, &CommandBarOverlay::fullscreenClicked);
    retranslate();
    new TarsilonFocusOrderController(this, [this] { return QList<QWidget*>{this}; });
}

void CommandBarOverlay::setDisplayOptions(const QList<CommandBarOption>& options, const QVariant& current)
{
    // With signals blocked, clearing and refilling emits no currentIndexChanged, so a programmatic
    // refill never turns into a pick.
    const QSignalBlocker block(m_displayModeBox);
    m_displayModeBox->clear();
    // A single option still fills the box but keeps it hidden, since one render mode leaves
    // nothing to choose.
    m_displayModeBox->setVisible(options.size() > 1);
    int match = -1;
    for (int i = 0; i < options.size(); ++i) {
        m_displayModeBox->addItem(options.at(i).text, options.at(i).userData);
        if (sameOption(options.at(i).userData, current))
            match = i;
    }
    // With no match, the box keeps the index that addItem gave it, which in an emptied QComboBox
    // is the first item.
    if (match >= 0)
        m_displayModeBox->setCurrentIndex(match);
    // The bar's size depends on which controls are visible and on their text, so it is recomputed
    // after each fill.
    updateGeometry();
    adjustSize();
}

void CommandBarOverlay::setNavOptions(const QList<CommandBarOption>& options, const QVariant& current)
{
    QList<UxSegmentedButtonItem> items;
    for (const CommandBarOption& option : options) {
        UxSegmentedButtonItem item;
        item.text = option.text;
        item.userData = option.userData;
        // The icon is chosen from the integer mode: 0 gets the orbit icon, 1 the fly icon, and any
        // other value none.
        if (option.userData.canConvert<NavMode>()) {
            const int mode = int(option.userData.value<NavMode>());
            if (mode == 0)
                item.icon = UxIcon::getUxIcon(OrbitGlyph, 16, 16, 16);
            else if (mode == 1)
                item.icon = UxIcon::getUxIcon(FlyGlyph, 16, 16, 16);
        }
        items << item;
    }
    {
        const QSignalBlocker block(m_navModeControl);
        m_navModeControl->setButtons(items, current);
    }
    // The tool tips are keyed by button data and set only when buttons exist, so they are applied
    // again after the buttons are replaced.
    retranslate();
    updateGeometry();
    adjustSize();
}

void CommandBarOverlay::setFullscreen(bool fullscreen)
{
    m_fullscreen = fullscreen;
    m_fullscreenButton->setIcon(
        UxIcon::getFluentIcon(fullscreen ? LeaveFullscreenGlyph : EnterFullscreenGlyph, 16, 16, 16));
    retranslate();
}

void CommandBarOverlay::retranslate()
{
    m_displayModeBox->setToolTip(tr("Choose how the loaded data is rendered."));
    // Before setNavOptions has run there are no buttons to carry tips.
    if (m_navModeControl->count() > 0) {
        m_navModeControl->setButtonToolTip(QVariant::fromValue(NavMode::Orbit),
                                           tr("Orbit around a target point to inspect the model."));
        m_navModeControl->setButtonToolTip(QVariant::fromValue(NavMode::Fly),
                                           tr("Fly through the model in first-person navigation."));
    }
    // The tip depends on m_fullscreen, which is why setFullscreen stores the state before calling
    // retranslate.
    m_fullscreenButton->setToolTip(m_fullscreen ? tr("Press %1 or %2 to exit fullscreen.")
                                                      .arg(QStringLiteral("Esc"), QStringLiteral("F11"))
                                                : tr("Press %1 to enter fullscreen.").arg(QStringLiteral("F11")));
}

void CommandBarOverlay::changeEvent(QEvent* event)
{
    UxCommandBar::changeEvent(event);
    // The base class handles the event first, then every tr text is rewritten in the new language.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

#include "moc_CommandBarOverlay.cpp"
