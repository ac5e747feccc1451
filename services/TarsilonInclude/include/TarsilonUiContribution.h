#pragma once

#include <QIcon>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

// Records that modules send over the event bus to place their widgets into the main window (title-bar
// right area, canvas status bar, resource-centre navigation and header), and the answer every host gives.
// Hosts never own a contributed widget: they place it while it is registered, forget it when it is
// destroyed and hand it back when it is removed or the host goes away.
namespace TarsilonUiContribution {

enum OperationStatus : int {
    NotHandled = 0,
    Registered = 1,
    Updated = 2,
    Unregistered = 3,
    InvalidStableId = 4,
    DuplicateStableId = 5,
    NotFound = 6,
    InvalidOrder = 7,
    InvalidArgument = 8,
    DuplicateWidget = 9,
    WrongThread = 10,
    InvalidZone = 11,
    DuplicateController = 12,
    ReservedStableId = 13,
    DuplicateOwner = 14,
    ActivationNotApplied = 15,
    ActivationRejected = 16,
    Activated = 17,
};

struct OperationResult
{
    QString stableId;
    int status = NotHandled;

    OperationResult() = default;
    OperationResult(const QString& id, int s) : stableId(id), status(s) {}
    bool operator==(const OperationResult& o) const { return stableId == o.stableId && status == o.status; }
    bool operator!=(const OperationResult& o) const { return !(*this == o); }
};

enum CanvasBottomZone : int {
    CanvasStatusLeft = 0,
    CanvasStatusRight = 1,
};

struct CanvasBottomItemRegistration
{
    QString stableId;
    CanvasBottomZone zone = CanvasStatusLeft;
    int order = 200;
    QWidget* widget = nullptr;
};

struct CanvasBottomItemUpdate
{
    QString stableId;
    CanvasBottomZone zone = CanvasStatusLeft;
    int order = 200;
};

struct TitleBarRightItemRegistration
{
    QString stableId;
    int order = 100;
    QWidget* widget = nullptr;
};

struct TitleBarRightItemUpdate
{
    QString stableId;
    int order = 100;
};

// A module's tool button for the canvas tool bar. The host places `widget` (a UxPushButton) after the
// bar's own buttons, by `order` then stable id, never deletes it and forgets it when it is destroyed.
struct CanvasRightToolRegistration
{
    QString stableId;
    int order = 200;
    QWidget* widget = nullptr;
};

struct CanvasRightToolUpdate
{
    QString stableId;
    int order = 200;
};

// The host's answer to a register or update: `widget` is the placed button on status 1 or 2.
struct CanvasRightToolResult
{
    QString stableId;
    int status = NotHandled;
    QWidget* widget = nullptr;

    CanvasRightToolResult() = default;
    CanvasRightToolResult(const QString& id, int s, QWidget* w = nullptr) : stableId(id), status(s), widget(w) {}
    bool operator==(const CanvasRightToolResult& o) const
    {
        return stableId == o.stableId && status == o.status && widget == o.widget;
    }
    bool operator!=(const CanvasRightToolResult& o) const { return !(*this == o); }
};

enum ResourceCenterNavigationNodeProvider : int {
    Generic = 0,
    Home = 1,
    Cloud = 2,
};

enum ResourceCenterNavigationActivationReason : int {
    UserSelection = 0,
    ContributionRequest = 1,
    DefaultActivation = 2,
    FallbackActivation = 3,
};

struct ResourceCenterNavigationActivationContext
{
    QString stableId;
    QString previousStableId;
    ResourceCenterNavigationActivationReason reason = ContributionRequest;
};

using ResourceCenterNavigationCallback = std::function<bool(const ResourceCenterNavigationActivationContext&)>;

struct ResourceCenterNavigationNodeRegistration
{
    QString stableId;
    ResourceCenterNavigationNodeProvider provider = Generic;
    QString textContext;
    QString sourceText;
    int order = 200;
    QIcon icon;
    QWidget* pageWidget = nullptr;
    QObject* owner = nullptr;
    bool defaultNode = false;
    ResourceCenterNavigationCallback selectionGuard;
    ResourceCenterNavigationCallback activationHandler;
};

struct ResourceCenterNavigationNodeUpdate
{
    QString stableId;
    int order = 200;
};

struct ResourceCenterNavigationNodeActivationRequest
{
    QString stableId;
};

struct ResourceCenterNavigationNodeBadgeUpdate
{
    QString stableId;
    int badgeCount = 0;
};

struct ResourceCenterNavigationNodeActivityUpdate
{
    QString stableId;
    bool activityVisible = false;
};

struct ResourceCenterHeaderRegistration
{
    QString stableId;
    int order = 200;
    QWidget* widget = nullptr;
};

struct ResourceCenterHeaderUpdate
{
    QString stableId;
    int order = 200;
};

// Stable ids reserved for the built-in and the known contributors.
inline const QString SettingsNodeId = QStringLiteral("ResourceCenter.Settings");
inline const QString HomeNodeId = QStringLiteral("ResourceCenter.Home");
inline const QString VespiraNodeId = QStringLiteral("ResourceCenter.Vespira");
inline const QString DownloadsNodeId = QStringLiteral("ResourceCenter.Downloads");

// Prefixes of the hosts' internal keys; a contributed item never shares a key with a built-in one.
inline const QString TitleBarRightKeyPrefix = QStringLiteral("TitleBarRight.New.");
inline const QString NavigationNodeKeyPrefix = QStringLiteral("UiContribution.New.ResourceCenterNavigation:");
inline const QString HeaderKeyPrefix = QStringLiteral("UiContribution.New.ResourceCenterHeader:");

constexpr int MaximumOrder = 9999;

// Not empty, not blank, and free of leading and trailing white space.
bool isValidStableId(const QString& stableId);
// 0 to 9999; compared as unsigned, so every negative order is refused as well.
inline bool isValidOrder(int order)
{
    return static_cast<unsigned>(order) <= static_cast<unsigned>(MaximumOrder);
}

// Whether the provider may register a node with this id and default flag.
bool providerAccepts(int provider, const QString& stableId, bool defaultNode);

// True when called on the application object's thread (false without an application object).
bool onApplicationThread();

// Registers every record and enumeration of this header as a Qt meta-type under its qualified name.
void registerMetaTypes();

} // namespace TarsilonUiContribution

Q_DECLARE_METATYPE(TarsilonUiContribution::OperationResult)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasBottomZone)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasBottomItemRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasBottomItemUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasRightToolRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasRightToolUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::CanvasRightToolResult)
Q_DECLARE_METATYPE(TarsilonUiContribution::TitleBarRightItemRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::TitleBarRightItemUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeProvider)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationActivationReason)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationActivationContext)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeActivationRequest)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeBadgeUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterNavigationNodeActivityUpdate)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterHeaderRegistration)
Q_DECLARE_METATYPE(TarsilonUiContribution::ResourceCenterHeaderUpdate)
