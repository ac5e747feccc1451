/*
 * Draws the title-bar update button from its public fields uiState, downloadProgress and
 * badgeDismissed. Callers set these fields and then call refreshAppearance, which rebuilds the
 * visibility, icon, tooltip and badge from them. paintEvent paints the base button and then, in
 * the Downloading state only, adds a progress arc that reads downloadProgress as a percentage.
 */
#include "UpdateTitleBarButton.h"

#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxInfoBadge.h>
#include <UxWidgets/UxTheme.h>

#include <QPainter>

namespace {

constexpr int kDensity = 1;
constexpr int kIconOnlyStyle = 3;
const char* const kDownloadIcon = ":/TarsilonHost/Resources/Icon/update_download.svg";
const char* const kFailedIcon = ":/TarsilonHost/Resources/Icon/update_download_failed.svg";
const char* const kSuccessIcon = ":/TarsilonHost/Resources/Icon/update_download_success.svg";

bool isShown(UpdateUiState state)
{
    // Idle, and any other state not listed here, hides and disables the button.
    return state == UpdateUiState::UpdateAvailable || state == UpdateUiState::Downloading
           || state == UpdateUiState::DownloadFailed || state == UpdateUiState::ReadyToInstall;
}

QColor systemColor(int id)
{
    return UxTheme::getInstance()->getCurrentModeSystemColor(id);
}

} // namespace

UpdateTitleBarButton::UpdateTitleBarButton(QWidget* parent) : UxPushButton(parent)
{
    setObjectName(QStringLiteral("UpdateTitleBarButton"));
}

UpdateTitleBarButton::~UpdateTitleBarButton() = default;

QSize UpdateTitleBarButton::metricsIconSize()
{
    const int side = getUxButtonMetrics(kDensity).iconSize;
    return QSize(side, side);
}

void UpdateTitleBarButton::refreshAppearance()
{
    const bool visible = isShown(uiState);
    setVisible(visible);
    setEnabled(visible);

    // Every property is reset on each call, so the look depends only on the current fields and not
    // on earlier calls.
    setChecked(false);
    setSubtle(true);
    setPrimary(false);
    setNeutralTheme(false);
    setButtonStyle(kIconOnlyStyle);
    setText(QString());
    setIconSize(metricsIconSize());

    const char* iconPath = nullptr;
    QString tooltip;
    switch (uiState) {
    case UpdateUiState::UpdateAvailable:
        iconPath = kDownloadIcon;
        tooltip = tr("New version available. Click to download.");
        break;
    case UpdateUiState::Downloading:
        // The sizes set per state override the metrics size set above. setIcon below reads
        // iconSize() afterwards, so the SVG is rendered at the state's own size.
        setIconSize(QSize(12, 12));
        iconPath = kDownloadIcon;
        tooltip = tr("Downloading update. Click to cancel.");
        break;
    case UpdateUiState::DownloadFailed:
        setIconSize(QSize(20, 20));
        iconPath = kFailedIcon;
        tooltip = tr("Update download failed. Click to retry.");
        break;
    case UpdateUiState::ReadyToInstall:
        setIconSize(QSize(20, 20));
        iconPath = kSuccessIcon;
        tooltip = tr("Update downloaded. Click to install.");
        break;
    // States that hide the button get a null icon and an empty tooltip.
    default:
        break;
    }
    setIcon(iconPath ? UxIcon::getSvgIcon(QString::fromLatin1(iconPath), iconSize(), 0, 0, systemColor(0))
                     : QIcon());
    setToolTip(tooltip);

    // UpdateAvailable shows the badge whatever badgeDismissed holds; only the two end states
    // honour that field.
    const bool badge = uiState == UpdateUiState::UpdateAvailable
                       || ((uiState == UpdateUiState::DownloadFailed || uiState == UpdateUiState::ReadyToInstall)
                           && !badgeDismissed);
    UxInfoBadge::setInfoBadgeVisible(this, badge);
    update();
}

void UpdateTitleBarButton::dismissBadge()
{
    if (uiState != UpdateUiState::DownloadFailed && uiState != UpdateUiState::ReadyToInstall)
        return;
    badgeDismissed = true;
    UxInfoBadge::setInfoBadgeVisible(this, false);
}

// The override has an empty body, so the base class's per-click step has nothing to do and a click
// changes no checked state.
void UpdateTitleBarButton::nextCheckState()
{
}

void UpdateTitleBarButton::paintEvent(QPaintEvent* event)
{
    UxPushButton::paintEvent(event);
    if (uiState != UpdateUiState::Downloading)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintProgressRing(painter);
}

void UpdateTitleBarButton::paintProgressRing(QPainter& painter)
{
    // Example: with a metrics height of 28, d is 22 and the ring is a 20 by 20 square centred in
    // the widget. The 1 px inset keeps the 2 px pen inside d.
    const qreal d = getUxButtonMetrics(kDensity).height - 6;
    const QRectF ring((width() - d) * 0.5 + 1.0, (height() - d) * 0.5 + 1.0, d - 2, d - 2);
    QPen track(systemColor(15), 2.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(track);
    painter.setBrush(Qt::NoBrush);
    // Qt angles are in sixteenths of a degree, so 5760 is a full circle, drawn as the track.
    painter.drawArc(ring, 0, 5760);
    QPen progress(systemColor(21), 2.0, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(progress);
    // The arc starts at 1440, which is 12 o'clock, and a negative span runs clockwise. With
    // downloadProgress 25 the span is -1440, a quarter turn. Integer division truncates, and a
    // value of 100 fills the circle.
    painter.drawArc(ring, 1440, -(5760 * downloadProgress) / 100);
}

#include "moc_UpdateTitleBarButton.cpp"
