/*
 * Builds the cloud account settings page as three cards: account details with Sign In, Switch
 * Account and Sign Out buttons; service region and automatic sign-in; and download folder with the
 * download-dialog option. A connection-test flyout is built the first time the user opens it. The
 * page repaints from the view-model fields it holds (account, sign-in preference, region
 * connection, folder health, configured and effective roots) through refreshTexts and its narrower
 * refresh helpers, and it passes user actions out as signals. refreshTexts also runs on every
 * language change, so all visible strings are set there and not in the build functions.
 * m_populatingRegions, m_updatingAutoSignIn and blockSignals keep programmatic updates from
 * emitting changed or the preference signals.
 */
#include "SettingAccountPage.h"

#include "VespiraLabelStyle.h"

#include <TarsilonInlineErrorHint.h>
#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxFlyoutPanel.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxProgressRing.h>
#include <UxWidgets/UxPushButton.h>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace ResourceCenterVespira;

namespace {

// Colour ids for VespiraLabelStyle::setSystemColor; refreshConnectionTestFlyout picks one of the
// last three per latency and also stores it in the label's "latencyColor" property.
constexpr int kValueColor = 0;
constexpr int kGoodColor = 65;
constexpr int kWarningColor = 67;
constexpr int kErrorColor = 69;

// Icon code points passed to UxIcon::getFluentIcon for the headers of the account, sign-in and
// downloads cards.
constexpr int kAccountGlyph = 0xE77B;
constexpr int kSignInGlyph = 0xE8D7;
constexpr int kDownloadsGlyph = 0xEBD3;

// The host of a URL (fully decoded), or the trimmed URL itself when it has none.
QString hostOf(const QString& url)
{
    // A full URL yields only its host part; text without a scheme parses with no host, so it comes
    // back trimmed but otherwise unchanged.
    const QString trimmed = url.trimmed();
    const QString host = QUrl(trimmed).host(QUrl::FullyDecoded);
    return host.isEmpty() ? trimmed : host;
}

// The card title is left empty because refreshTexts sets it. The content widget is created without
// a parent, given to the card and returned through the out-parameter so the build function can
// fill it.
UxCard* makeCard(int glyph, QWidget** content, QWidget* parent)
{
    auto* card = new UxCard(UxIcon::getFluentIcon(glyph, 16, 16, 16), QString(), parent);
    card->setSubtleTitleStyle(true);
    card->setAllTitleDimmed(true);
    *content = new QWidget;
    card->setContentWidget(*content);
    return card;
}

// Every caption and value label goes through here so its text style and system colour are set in
// one place.
UxLabel* styledLabel(QWidget* parent, int textStyle, int color)
{
    auto* label = new UxLabel(parent);
    label->setTextStyle(textStyle);
    VespiraLabelStyle::setSystemColor(label, color);
    return label;
}

// A help paragraph whose text is set later.
UxLabel* helpBlock(QWidget* parent)
{
    return UxFormLayoutBuilder::createHelpTextBlock(QString(), parent);
}

// A horizontal row with no margins; its layout is returned through the out-parameter so the caller
// can add children and stretch.
QWidget* row(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* widget = new QWidget(parent);
    *layout = new QHBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(spacing);
    return widget;
}

} // namespace

// ---- RegionDetectionActivityIndicator ----------------------------------------------------------------

RegionDetectionActivityIndicator::RegionDetectionActivityIndicator(QWidget* parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    // Fixed 20x20 box, transparent to mouse input so clicks fall through to the flyout title row;
    // hidden until the flyout shows it during detection.
    setFixedSize(20, 20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One full turn per busy-ring cycle, repeating forever (loop count -1); each step stores the
    // angle and schedules a repaint.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(360.0);
    m_animation->setDuration(UxProgressRing::getBusyAnimationDuration());
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
    hide();
}

// Only records the flag. Callers must then call syncAnimation, or rely on showEvent, to start or
// stop the timer.
void RegionDetectionActivityIndicator::setActive(bool active)
{
    m_active = active;
}

bool RegionDetectionActivityIndicator::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void RegionDetectionActivityIndicator::syncAnimation()
{
    // Stops the animation and resets the angle when inactive, hidden or in a minimised window, so
    // an unseen spinner runs no timer; otherwise starts it if it is not already running.
    const bool minimised = window() && window()->isMinimized();
    if (!m_active || isHidden() || minimised) {
        m_animation->stop();
        m_angle = 0.0;
        update();
        return;
    }
    if (!isAnimating())
        m_animation->start();
}

void RegionDetectionActivityIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    UxProgressRing::PaintOption option;
    // Draws a 16 px ring segment 210 degrees long, starting at the current animation angle, greyed
    // when the widget is disabled.
    option.rect = UxProgressRing::getWidgetPaintRect(&painter, rect(), 16);
    option.devicePixelRatio = UxFluentDraw::getDevicePixelRatio(this);
    option.startAngle = m_angle;
    option.spanAngle = 210;
    option.enabled = isEnabled();
    UxProgressRing::paintRing(&painter, option);
}

void RegionDetectionActivityIndicator::showEvent(QShowEvent* event)
{
    // Restarts the spinner on show when active and not minimised; hideEvent stops it, so together
    // with syncAnimation the timer runs only while the indicator can be seen.
    QWidget::showEvent(event);
    if (m_active && !(window() && window()->isMinimized()) && !isAnimating())
        m_animation->start();
}

void RegionDetectionActivityIndicator::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

// ---- SettingAccountPage ------------------------------------------------------------------------------

SettingAccountPage::SettingAccountPage(QWidget* parent)
    : QWidget(parent)
{
    // Seeds the effective URL with the China region's base URL so the region hint has a host
    // before any region model arrives.
    m_regionConnection.effectiveApiBaseUrl = serviceRegionApiBaseUrl(China);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // Reused as the out-parameter of each makeCard call; each build function fills the content
    // widget just created.
    QWidget* content = nullptr;
    m_accountCard = makeCard(kAccountGlyph, &content, this);
    buildAccountCard(content);
    m_signInCard = makeCard(kSignInGlyph, &content, this);
    buildSignInCard(content);
    m_downloadsCard = makeCard(kDownloadsGlyph, &content, this);
    buildDownloadsCard(content);
    layout->addWidget(m_accountCard);
    layout->addWidget(m_signInCard);
    layout->addWidget(m_downloadsCard);
    layout->addStretch(1);
    // The stretch keeps the cards packed at the top, followed by a fixed 48 px bottom gap.
    layout->addSpacing(48);

    // Must run after all three build functions, because refreshTexts uses their widgets without
    // null checks.
    refreshTexts();
}

SettingAccountPage::~SettingAccountPage() = default;

UxFlyoutPanel* SettingAccountPage::connectionTestFlyout() const
{
    // Null until ensureConnectionTestFlyout has built the flyout; the QPointer also yields null
    // once the flyout has been destroyed.
    return m_flyout.data();
}

void SettingAccountPage::buildAccountCard(QWidget* content)
{
    QVBoxLayout* layout = UxFormLayoutBuilder::createCardContentLayout(content);
    QList<QPair<QWidget*, QWidget*>> pairs;
    // Five caption/value pairs, in the order of rows[] in refreshTexts (status, account,
    // organisation, region, server); refreshTexts indexes 0 to 4, so this count must match.
    for (int i = 0; i < 5; ++i) {
        auto* caption = styledLabel(content, 1, VespiraLabelStyle::CaptionColor);
        auto* value = styledLabel(content, 1, kValueColor);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_accountCaptions << caption;
        m_accountValues << value;
        pairs << qMakePair<QWidget*, QWidget*>(caption, value);
    }
    layout->addLayout(UxFormLayoutBuilder::createInfoGroup(pairs, 16));

    m_signInButton = new UxPushButton(content);
    m_signInButton->setPrimary(true);
    m_switchAccountButton = new UxPushButton(content);
    m_signOutButton = new UxPushButton(content);
    layout->addLayout(UxFormLayoutBuilder::createActionRow({m_signInButton, m_switchAccountButton, m_signOutButton}));
    // The buttons only forward clicks as page signals; the sign-in, sign-out and switch work
    // happens elsewhere.
    connect(m_signInButton, &QPushButton::clicked, this, &SettingAccountPage::signInRequested);
    connect(m_signOutButton, &QPushButton::clicked, this, &SettingAccountPage::signOutRequested);
    connect(m_switchAccountButton, &QPushButton::clicked, this, &SettingAccountPage::switchAccountRequested);
}

void SettingAccountPage::buildSignInCard(QWidget* content)
{
    QVBoxLayout* layout = UxFormLayoutBuilder::createCardContentLayout(content);
    m_regionLabel = new UxLabel(content);
    m_regionCombo = new UxComboBox(content);
    // A fixed minimum contents length keeps the combo width steady when populateRegionComboBox
    // rebuilds its items on language change.
    m_regionCombo->setMinimumContentsLength(16);
    m_regionCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addLayout(UxFormLayoutBuilder::createFieldRow(m_regionLabel, m_regionCombo));
    m_regionHint = helpBlock(content);
    layout->addWidget(m_regionHint);
    m_connectionTestButton = new UxPushButton(content);
    layout->addLayout(UxFormLayoutBuilder::createActionRow({m_connectionTestButton}));

    // Warning row for a fallback server; refreshRegionHint shows it only when automatic detection
    // fell back.
    QHBoxLayout* fallbackLayout = nullptr;
    m_fallbackRow = row(content, 16, &fallbackLayout);
    m_fallbackLabel = styledLabel(m_fallbackRow, 1, kWarningColor);
    fallbackLayout->addWidget(m_fallbackLabel, 0, Qt::AlignVCenter);
    fallbackLayout->addStretch(1);
    m_fallbackRow->hide();
    layout->addWidget(m_fallbackRow);

    layout->addSpacing(16);
    m_autoSignInCheck = new UxCheckBox(content);
    layout->addWidget(m_autoSignInCheck);
    m_autoSignInHelp = UxFormLayoutBuilder::createTextBlock(QString(), content);
    layout->addWidget(m_autoSignInHelp);

    // refreshTexts sets m_updatingAutoSignIn while it updates the box, so only user clicks emit
    // autoSignInEnabledChanged.
    connect(m_autoSignInCheck, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_updatingAutoSignIn)
            emit autoSignInEnabledChanged(checked);
    });
    // Every index change passes through onRegionIndexChanged, which ignores changes made while the
    // items are repopulated.
    connect(m_regionCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SettingAccountPage::onRegionIndexChanged);
    connect(m_connectionTestButton, &QPushButton::clicked, this, &SettingAccountPage::showConnectionTestFlyout);
}

void SettingAccountPage::buildDownloadsCard(QWidget* content)
{
    QVBoxLayout* layout = UxFormLayoutBuilder::createCardContentLayout(content);
    layout->setSpacing(0);
    m_folderLabel = new UxLabel(content);
    m_folderField = new UxLineEdit(content);
    // Read-only: the folder changes only through the Choose and Reset signals, and setDownloadRoot
    // writes the text.
    m_folderField->setReadOnly(true);
    m_folderField->setMinimumWidth(480);
    layout->addLayout(UxFormLayoutBuilder::createFieldRow(m_folderLabel, m_folderField));
    layout->addSpacing(16);
    m_folderStatus = helpBlock(content);
    layout->addWidget(m_folderStatus);
    layout->addSpacing(16);
    m_folderNote = helpBlock(content);
    layout->addWidget(m_folderNote);
    layout->addSpacing(16);
    m_errorHint = new TarsilonInlineErrorHint(content);
    m_errorHint->setTrailingSpacing(16);
    layout->addWidget(m_errorHint);
    m_chooseButton = new UxPushButton(content);
    m_resetButton = new UxPushButton(content);
    layout->addLayout(UxFormLayoutBuilder::createActionRow({m_chooseButton, m_resetButton}));
    layout->addSpacing(16);
    m_confirmationCheck = new UxCheckBox(content);
    layout->addWidget(m_confirmationCheck);
    layout->addSpacing(16);
    m_confirmationHelp = helpBlock(content);
    layout->addWidget(m_confirmationHelp);

    // toggled fires only on a real state change, so setDownloadRoot with an unchanged value emits
    // no changed.
    connect(m_confirmationCheck, &QCheckBox::toggled, this, &SettingAccountPage::changed);
    connect(m_chooseButton, &QPushButton::clicked, this, &SettingAccountPage::chooseVespiraDownloadRootRequested);
    connect(m_resetButton, &QPushButton::clicked, this, &SettingAccountPage::resetVespiraDownloadRootRequested);
}

void SettingAccountPage::setRegionConnectionViewModel(const RegionConnectionViewModel& model)
{
    // Re-derives the region hint, the sign-in enable state and, once built, the flyout contents
    // from the new model.
    m_regionConnection = model;
    refreshRegionHint();
    refreshConnectionTestFlyout();
}

void SettingAccountPage::selectRegion(int region)
{
    // Silently ignores a region with no combo entry. Signals are blocked, so no changed or
    // regionDetectionRequested is emitted, and the hint and flyout are refreshed here directly.
    if (!m_regionCombo)
        return;
    const int index = m_regionCombo->findData(serviceRegionName(region));
    if (index < 0)
        return;
    // Restores the previous blocked state rather than forcing false, so blocking the caller set up
    // (for example through setSettingSignalsBlocked) survives.
    const bool blocked = m_regionCombo->blockSignals(true);
    m_regionCombo->setCurrentIndex(index);
    m_regionCombo->blockSignals(blocked);
    refreshRegionHint();
    refreshConnectionTestFlyout();
}

ServiceRegion SettingAccountPage::selectedRegion() const
{
    // Auto when the combo is missing or its current data is not a known region name.
    if (!m_regionCombo)
        return Auto;
    return serviceRegionFromName(m_regionCombo->currentData().toString(), Auto);
}

void SettingAccountPage::setDownloadRoot(const QString& configuredRoot, const QString& effectiveRoot,
                                         bool confirmationEnabled)
{
    // Both roots are kept: refreshDownloadFolderTexts shows the configured one when it is not
    // blank, else the effective one.
    m_configuredRoot = configuredRoot;
    m_effectiveRoot = effectiveRoot;
    if (m_folderField)
        m_folderField->setProperty("configuredRootDirectory", configuredRoot);
    refreshDownloadFolderTexts();
    if (m_confirmationCheck)
        m_confirmationCheck->setChecked(confirmationEnabled);
}

bool SettingAccountPage::confirmationChecked() const
{
    // With no checkbox the answer is true, so the download dialog is shown by default.
    return !m_confirmationCheck || m_confirmationCheck->isChecked();
}

bool SettingAccountPage::detectionBlocksSignIn() const
{
    // Sign-in waits while automatic region detection runs, unless the API URL is overridden and
    // the region no longer matters.
    return selectedRegion() == Auto && m_regionConnection.detecting && !m_regionConnection.apiBaseUrlOverridden;
}

void SettingAccountPage::refreshTexts()
{
    m_accountCard->setTitle(tr("Vespira Account"));
    m_signInCard->setTitle(tr("Vespira Sign-In"));
    m_downloadsCard->setTitle(tr("Vespira Downloads"));

    // Sign-in states, as the status texts show: 1 signing in, 2 signed in, 3 expired, anything
    // else signed out.
    const TarsilonResourceCenterAccount::AccountViewModel& a = accountViewModel;
    const int state = a.signInState;
    // The display name is used over the account name and the organisation name over its code, each
    // trimmed; the server shows as a host only when apiBaseUrl is not blank.
    const QString account = a.displayName.trimmed().isEmpty() ? a.accountName.trimmed() : a.displayName.trimmed();
    const QString organization =
        a.organizationName.trimmed().isEmpty() ? a.organizationCode.trimmed() : a.organizationName.trimmed();
    const QString server = a.apiBaseUrl.trimmed().isEmpty() ? QString() : hostOf(a.apiBaseUrl);
    // None as the default makes an unknown name a non-probe region, which hides the Connected
    // Region row.
    const int region = serviceRegionFromName(a.serviceRegionName, None);

    QString status;
    switch (state) {
    case 1: status = tr("Signing in..."); break;
    case 2: status = tr("Signed in"); break;
    case 3: status = tr("Sign-in expired"); break;
    default: status = tr("Not signed in"); break;
    }
    // Status always shows. Account shows when signed in or expired; the other rows show only when
    // signed in and non-empty. Example: state 3 with a known account shows just status and
    // account.
    const struct
    {
        QString caption;
        QString value;
        bool shown;
    } rows[] = {
        {tr("Vespira Status:"), status, true},
        {tr("Account:"), account, (state == 2 || state == 3) && !account.isEmpty()},
        {tr("Current Organization:"), organization, state == 2 && !organization.isEmpty()},
        {tr("Connected Region:"), isProbeRegion(region) ? serviceRegionDisplayName(region) : QString(),
         state == 2 && isProbeRegion(region)},
        {tr("Connected Server:"), server, state == 2 && !server.isEmpty()},
    };
    for (int i = 0; i < 5; ++i) {
        m_accountCaptions[i]->setText(rows[i].caption);
        m_accountValues[i]->setText(rows[i].value);
        m_accountCaptions[i]->setVisible(rows[i].shown);
        m_accountValues[i]->setVisible(rows[i].shown);
    }

    // The width is sized to the longer of the two labels, so the button does not resize between
    // the normal and expired states.
    m_signInButton->setTextWidthByContents({tr("Sign In"), tr("Sign In Again")});
    m_signInButton->setText(state == 3 ? tr("Sign In Again") : tr("Sign In"));
    m_signInButton->setVisible(state != 2);
    // Disabled while a sign-in is running (state 1) or while region detection blocks it.
    m_signInButton->setEnabled(state != 1 && !detectionBlocksSignIn());
    m_switchAccountButton->setText(tr("Switch Account"));
    m_signOutButton->setText(tr("Sign Out"));
    m_switchAccountButton->setVisible(state == 2);
    m_signOutButton->setVisible(state == 2);

    // Suppresses the toggled handler while the check state is set from the preference model.
    m_updatingAutoSignIn = true;
    const bool storage = signInPreference.secureStorageAvailable;
    // The box is usable only with secure storage and a saved credential; otherwise it shows
    // unchecked whatever the stored preference is.
    const bool autoEnabled = storage && signInPreference.savedCredentialPresent;
    m_autoSignInCheck->setText(tr("Sign In Automatically"));
    m_autoSignInCheck->setEnabled(autoEnabled);
    m_autoSignInCheck->setChecked(autoEnabled && signInPreference.automaticSignInEnabled);
    m_updatingAutoSignIn = false;
    if (!storage)
        m_autoSignInHelp->setText(tr("Secure credential storage is unavailable on this device."));
    else if (signInPreference.savedCredentialPresent)
        m_autoSignInHelp->setText(tr("Use the saved Vespira credentials to sign in automatically."));
    else
        m_autoSignInHelp->setText(tr("Save your password in the sign-in window to enable automatic sign-in."));

    m_regionLabel->setText(tr("Service Region"));
    // Rebuilt on each call so the region display names follow the current language.
    populateRegionComboBox();
    m_connectionTestButton->setText(tr("Connection Test"));
    refreshRegionHint();
    refreshConnectionTestFlyout();

    m_folderLabel->setText(tr("Download Folder"));
    m_confirmationCheck->setText(tr("Show Download Dialog"));
    m_confirmationHelp->setText(tr("Show a confirmation dialog before starting each Vespira download."));
    m_chooseButton->setText(tr("Choose..."));
    m_resetButton->setText(tr("Reset"));
    refreshDownloadFolderTexts();
}

void SettingAccountPage::populateRegionComboBox()
{
    // Keeps the current choice across the rebuild; on first fill the combo is empty, so the
    // model's selectedRegion is used. Unknown data falls back to index 0, Auto.
    QString remembered = m_regionCombo->currentData().toString();
    if (remembered.isEmpty())
        remembered = serviceRegionName(m_regionConnection.selectedRegion);
    // clear and addItem emit currentIndexChanged; this flag makes onRegionIndexChanged ignore
    // those emissions.
    m_populatingRegions = true;
    m_regionCombo->clear();
    for (int region : {int(Auto), int(China), int(Europe), int(Japan), int(NorthAmerica)})
        m_regionCombo->addItem(serviceRegionDisplayName(region), serviceRegionName(region));
    const int index = m_regionCombo->findData(remembered);
    m_regionCombo->setCurrentIndex(index >= 0 ? index : 0);
    m_populatingRegions = false;
}

void SettingAccountPage::refreshRegionHint()
{
    const RegionConnectionViewModel& rc = m_regionConnection;
    const int selected = selectedRegion();
    // An override shows the effective region and URL as given. Otherwise an explicit probe region
    // wins, then a detected probe region, else the effective values. Example: Auto selected and
    // Japan detected shows Japan with Japan's URL.
    int shownRegion = rc.effectiveRegion;
    QString shownUrl = rc.effectiveApiBaseUrl;
    if (!rc.apiBaseUrlOverridden) {
        if (isProbeRegion(selected)) {
            shownRegion = selected;
            shownUrl = serviceRegionApiBaseUrl(selected);
        } else if (isProbeRegion(rc.detectedRegion)) {
            shownRegion = rc.detectedRegion;
            shownUrl = serviceRegionApiBaseUrl(rc.detectedRegion);
        }
    }
    // The region is locked while a server override is active or a sign-in is running.
    m_regionCombo->setEnabled(!rc.apiBaseUrlOverridden && accountViewModel.signInState != 1);

    const QString host = hostOf(shownUrl);
    if (rc.apiBaseUrlOverridden) {
        m_regionHint->setText(tr("Server override: %1").arg(host));
    } else {
        const QString name = serviceRegionDisplayName(shownRegion);
        // "(fallback)" is added only for Auto when detection fell back; an override shows just its
        // host.
        if (selected == Auto && rc.detectionUsedFallback)
            m_regionHint->setText(
                tr("Corresponding server: %1 \u00b7 %2 (fallback)").arg(name, host));
        else
            m_regionHint->setText(tr("Corresponding server: %1 \u00b7 %2").arg(name, host));
    }
    m_connectionTestButton->setVisible(true);
    m_connectionTestButton->setEnabled(true);

    // Same fallback test as the hint text, so the warning row and the "(fallback)" suffix appear
    // together.
    const bool fallback = selected == Auto && !rc.apiBaseUrlOverridden && rc.detectionUsedFallback;
    if (fallback)
        m_fallbackLabel->setText(tr("Automatic detection failed. The fallback server is being used."));
    m_fallbackRow->setVisible(fallback);
    // Detection state or selection may have changed, so the sign-in enable state is re-derived
    // with the same rule as refreshTexts.
    if (m_signInButton)
        m_signInButton->setEnabled(accountViewModel.signInState != 1 && !detectionBlocksSignIn());
}

void SettingAccountPage::onRegionIndexChanged()
{
    // Ignored during repopulation. A user change refreshes the hint and flyout, marks the page
    // changed and, for Auto, asks for a new detection.
    if (m_populatingRegions)
        return;
    refreshRegionHint();
    refreshConnectionTestFlyout();
    emit changed();
    if (selectedRegion() == Auto)
        emit regionDetectionRequested();
}

void SettingAccountPage::ensureConnectionTestFlyout()
{
    // Built once, and only when the Connection Test button exists; later calls return at once.
    if (!m_connectionTestButton || m_flyout)
        return;
    QVBoxLayout* layout = nullptr;
    QWidget* content = VespiraLabelStyle::createFlyoutContent(this, &layout);

    QHBoxLayout* h = nullptr;
    QWidget* titleRow = row(content, 16, &h);
    m_flyoutTitle = styledLabel(titleRow, 3, kValueColor);
    m_indicator = new RegionDetectionActivityIndicator(titleRow);
    h->addWidget(m_flyoutTitle);
    h->addWidget(m_indicator, 0, Qt::AlignVCenter);
    h->addStretch(1);
    layout->addWidget(titleRow);

    // Returns both the row widget and its layout so the recommendation row can append its button
    // after the value.
    auto captionRow = [&](UxLabel** caption, UxLabel** value) {
        QHBoxLayout* rowLayout = nullptr;
        QWidget* w = row(content, 8, &rowLayout);
        *caption = styledLabel(w, 1, VespiraLabelStyle::CaptionColor);
        *value = styledLabel(w, 1, kValueColor);
        rowLayout->addWidget(*caption);
        rowLayout->addWidget(*value);
        rowLayout->addStretch(1);
        return std::make_pair(w, rowLayout);
    };
    layout->addWidget(captionRow(&m_currentSettingCaption, &m_currentSettingValue).first);
    layout->addWidget(captionRow(&m_lastCheckedCaption, &m_lastCheckedValue).first);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(16);
    grid->setColumnStretch(1, 1);
    int r = 0;
    // One grid row (name, host, latency) per probe region; the labels are keyed by region for
    // refreshConnectionTestFlyout.
    for (int region : ProbeRegions) {
        auto* name = styledLabel(content, 2, VespiraLabelStyle::CaptionColor);
        auto* host = styledLabel(content, 2, kValueColor);
        auto* latency = styledLabel(content, 3, VespiraLabelStyle::CaptionColor);
        latency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, r, 0);
        grid->addWidget(host, r, 1);
        grid->addWidget(latency, r, 2);
        m_nameLabels.insert(region, name);
        m_hostLabels.insert(region, host);
        m_latencyLabels.insert(region, latency);
        ++r;
    }
    layout->addLayout(grid);

    auto recommendation = captionRow(&m_recommendationCaption, &m_recommendationValue);
    m_useRegionButton = new UxPushButton(recommendation.first);
    recommendation.second->addWidget(m_useRegionButton);
    layout->addWidget(recommendation.first);

    QHBoxLayout* buttons = nullptr;
    QWidget* buttonRow = row(content, 8, &buttons);
    m_testButton = new UxPushButton(buttonRow);
    buttons->addStretch(1);
    buttons->addWidget(m_testButton);
    layout->addWidget(buttonRow);

    connect(m_testButton, &QPushButton::clicked, this, &SettingAccountPage::regionDetectionRequested);
    connect(m_useRegionButton, &QPushButton::clicked, this, &SettingAccountPage::useRecommendedRegion);

    // Anchored to the Connection Test button, kept within and following the page's window, and
    // closed by clicking outside.
    UxFlyoutOptions options;
    options.anchor = m_connectionTestButton;
    options.boundary = window();
    options.option = UxFlyoutOptions::FollowBoundaryWindow;
    options.lightDismiss = true;
    m_flyout = new UxFlyoutPanel(options, this);
    m_flyout->setCentralWidget(content);
}

bool SettingAccountPage::useRegionAllowed() const
{
    const RegionConnectionViewModel& rc = m_regionConnection;
    // Allowed only when the combo is enabled and not signal-blocked, detection finished without
    // fallback, no override is active and the detected probe region differs from the current one.
    // Example: Auto selected and Europe detected is allowed; Europe selected is not.
    return m_regionCombo && m_regionCombo->isEnabled() && !m_regionCombo->signalsBlocked() && !rc.detecting
           && !rc.detectionUsedFallback && !rc.apiBaseUrlOverridden && isProbeRegion(rc.detectedRegion)
           && rc.detectedRegion != selectedRegion();
}

void SettingAccountPage::refreshConnectionTestFlyout()
{
    // Does nothing before the flyout exists; showConnectionTestFlyout refreshes it right before
    // showing.
    if (!m_flyout)
        return;
    const RegionConnectionViewModel& rc = m_regionConnection;
    UxTheme* theme = UxTheme::getInstance();
    Q_UNUSED(theme);
    m_flyoutTitle->setText(tr("Connection Test"));
    // The spinner is shown and animated only while detection runs.
    m_indicator->setActive(rc.detecting);
    m_indicator->setVisible(rc.detecting);
    m_indicator->syncAnimation();

    m_currentSettingCaption->setText(tr("Current setting:"));
    m_currentSettingValue->setText(serviceRegionDisplayName(selectedRegion()));
    m_lastCheckedCaption->setText(tr("Last checked:"));
    // The detection time in local time and short locale format, or "Not tested yet" when no
    // detection has a valid time.
    m_lastCheckedValue->setText(rc.detectedAtUtc.isValid()
                                    ? QLocale().toString(rc.detectedAtUtc.toLocalTime(), QLocale::ShortFormat)
                                    : tr("Not tested yet"));
    m_recommendationCaption->setText(rc.detectionUsedFallback ? tr("Fallback:") : tr("Recommended:"));
    m_recommendationValue->setText(isProbeRegion(rc.detectedRegion) ? serviceRegionDisplayName(rc.detectedRegion)
                                                                    : tr("Not available"));
    m_useRegionButton->setText(tr("Use This Region"));
    m_useRegionButton->setEnabled(useRegionAllowed());
    m_testButton->setText(tr("Test"));
    m_testButton->setEnabled(!rc.detecting);

    for (int region : ProbeRegions) {
        // A region missing from probeMeasurements keeps a default-built measurement that carries
        // only its region.
        RegionProbeMeasurement measurement;
        measurement.region = region;
        for (const RegionProbeMeasurement& m : rc.probeMeasurements) {
            if (m.region == region) {
                measurement = m;
                break;
            }
        }
        m_nameLabels.value(region)->setText(serviceRegionDisplayName(region));
        m_hostLabels.value(region)->setText(hostOf(serviceRegionApiBaseUrl(region)));
        UxLabel* latency = m_latencyLabels.value(region);
        int color = VespiraLabelStyle::CaptionColor;
        QString text;
        // Before any detection every latency shows "--". Then no successful sample or a negative
        // latency means Unavailable in the error colour; otherwise up to 200 ms is good, 201 to
        // 500 a warning and above 500 an error. Example: 350 ms is a warning.
        if (!rc.detectedAtUtc.isValid()) {
            text = QStringLiteral("--");
        } else if (measurement.successfulSamples <= 0 || measurement.latencyMs < 0) {
            text = tr("Unavailable");
            color = kErrorColor;
        } else {
            text = tr("%1 ms").arg(measurement.latencyMs);
            color = measurement.latencyMs > 500 ? kErrorColor : measurement.latencyMs <= 200 ? kGoodColor : kWarningColor;
        }
        latency->setText(text);
        VespiraLabelStyle::setSystemColor(latency, color);
        latency->setProperty("latencyColor", color);
    }
    // Texts change widths, so the flyout re-lays out its content after each refresh.
    m_flyout->refreshContentGeometry();
}

void SettingAccountPage::useRecommendedRegion()
{
    // Re-checks the rule behind the button's enabled state. setCurrentIndex is not signal-blocked
    // here, so onRegionIndexChanged marks the page changed; the flyout then closes.
    if (!useRegionAllowed())
        return;
    const int index = m_regionCombo->findData(serviceRegionName(m_regionConnection.detectedRegion));
    if (index < 0 || index == m_regionCombo->currentIndex())
        return;
    m_regionCombo->setCurrentIndex(index);
    if (m_flyout)
        m_flyout->hide();
}

void SettingAccountPage::showConnectionTestFlyout()
{
    // Builds the flyout lazily, refreshes it, then shows it. The spinner is synced after show,
    // because the indicator's visibility decides whether it may run.
    ensureConnectionTestFlyout();
    if (!m_flyout)
        return;
    refreshConnectionTestFlyout();
    m_flyout->refreshContentGeometry();
    m_flyout->show();
    m_indicator->syncAnimation();
}

void SettingAccountPage::refreshDownloadFolderTexts()
{
    if (!m_folderField)
        return;
    // A custom folder is a non-blank configured root; only then is Reset enabled, and the field
    // shows that root instead of the effective one.
    const bool custom = !m_configuredRoot.trimmed().isEmpty();
    m_folderField->setText(custom ? m_configuredRoot : m_effectiveRoot);
    if (checkingDownloadFolder)
        m_folderStatus->setText(tr("Checking download folder..."));
    else
        m_folderStatus->setText(custom ? tr("Using a custom folder.") : tr("Using the default folder."));
    m_folderNote->setText(tr("The folder applies to new Vespira downloads. Existing downloads are not moved."));

    QString message;
    // No folder error shows while a check runs or for status 0; statuses 4 to 6 share one message,
    // and unknown statuses get a generic one.
    if (!checkingDownloadFolder) {
        switch (folderHealth.status) {
        case 0: break;
        case 1: message = tr("Choose a Vespira download folder."); break;
        case 2: message = tr("This download folder is unavailable. Reconnect its storage or choose another folder."); break;
        case 3: message = tr("Vespira cannot create this folder. Choose a writable folder."); break;
        case 4:
        case 5:
        case 6: message = tr("Vespira cannot write to this folder. Choose another folder or check folder permissions."); break;
        case 7: message = tr("This folder does not have enough free space for the download."); break;
        default: message = tr("Vespira cannot use this download folder."); break;
        }
    }
    m_errorHint->setMessage(message);
    m_resetButton->setEnabled(custom);
}

void SettingAccountPage::changeEvent(QEvent* event)
{
    // A language change re-sets every string and re-lays out the flyout, whose texts refreshTexts
    // has also changed.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refreshTexts();
        if (m_flyout)
            m_flyout->refreshContentGeometry();
    }
}

#include "moc_SettingAccountPage.cpp"
