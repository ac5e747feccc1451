// The wizard's pages: the Options page with the installation-content tree and its description, the
// Confirm page, and the skeletons of the Progress, Completion, Maintenance and Repair pages.
#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupPathSafety.h>

#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/SetupTranslation.h>

#include "InstallerContentCheckDelegate.h"
#include "SetupText.h"

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxProgressBar.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTreeView.h>

#include <TarsilonInlineErrorHint.h>
#include <os/DesktopOpener.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// These ids go into the heading items' ContentIdRole. retranslateContentTree maps them back to
// translated headings.
const QString kRequiredGroup = QStringLiteral("requiredContent");
const QString kOptionalGroup = QStringLiteral("optionalFeatures");
const QString kOptionsGroup = QStringLiteral("installationOptions");
// The base application is the one entry added as locked and always checked.
const QString kBaseApplication = QStringLiteral("baseApplication");

// A one-pixel vertical line in a theme colour.
QWidget* makeDividerLine(QWidget* parent, int colorRole)
{
    auto* line = new QWidget(parent);
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    // recolor runs once now and again on each theme change. Tying the connection to the line drops
    // it when the line is destroyed.
    const auto recolor = [line, colorRole] {
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(colorRole));
        line->setPalette(pal);
    };
    recolor();
    QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, line, recolor);
    return line;
}

using InstallerUi::makeSectionCard;
} // namespace

// The check delegate.

bool InstallerContentCheckDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Locked entries ignore all editor events, so their check state cannot be toggled by mouse or
    // keyboard.
    if (index.data(InstallerWizard::ContentLockedRole).toBool())
        return false;
    return UxDelegateBase::editorEvent(event, model, option, index);
}

void InstallerContentCheckDelegate::realDraw(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index, const QRect& rect) const
{
    // Unlocked entries draw normally. A locked entry draws its background with the real state but
    // its text and check with Enabled cleared, so it looks disabled while its row stays
    // selectable.
    if (!index.data(InstallerWizard::ContentLockedRole).toBool()) {
        UxDelegateBase::realDraw(painter, option, index, rect);
        return;
    }
    QStyleOptionViewItem opt = option;
    opt.rect = rect;
    drawFluentStyle(painter, opt, index);
    QStyleOptionViewItem disabled = opt;
    disabled.state &= ~QStyle::State_Enabled;
    drawTextAndDecoration(painter, disabled, index);
}

// Page bodies.

InstallerPageBody* InstallerWizard::pageBody(InstallerWizardPage page) const
{
    // The stack index is the page enum cast to int, so widgets must be added to the stack in enum
    // order. The result is null without a stack or when that widget is not a page body.
    return m_stack ? qobject_cast<InstallerPageBody*>(m_stack->widget(static_cast<int>(page))) : nullptr;
}

UxCard* InstallerUi::makeSectionCard(int glyph, const QString& title, QWidget* parent)
{
    // Glyph 0 means no icon.
    auto* card = new UxCard(glyph ? UxIcon::getFluentIcon(glyph, 16, 16, 16) : QIcon(), title, parent);
    if (card->layout())
        card->layout()->setSpacing(16);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    return card;
}

InstallerPageBody* InstallerWizard::buildPathAndContentPage()
{
    auto* body = new InstallerPageBody(this);
    body->setFillHeight(true);
    QWidget* content = body->contentWidget();
    QVBoxLayout* page = body->contentLayout();
    page->setSpacing(12);

    // 1. Language and path.
    auto* gridHost = new QWidget(content);
    QGridLayout* grid = InstallerUi::makeGridLayout(gridHost);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    m_languageLabel = new UxLabel(gridHost);
    m_languageLabel->setTextStyle(3);
    m_languageSelector = new UxComboBox(gridHost);
    m_languageSelector->setObjectName(QStringLiteral("InstallerLanguageSelector"));
    m_languageSelector->setMinimumWidth(128);
    // A new language index goes to onLanguageChanged, which may switch the interface language and
    // retranslate.
    connect(m_languageSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InstallerWizard::onLanguageChanged);
    m_pathLabel = new UxLabel(gridHost);
    m_pathLabel->setTextStyle(3);
    auto* edit = new UxLineEdit(gridHost);
    edit->setObjectName(QStringLiteral("InstallDirectoryEdit"));
    m_installDirEdit = edit;
    m_installDirEdit->setText(defaultInstallDirectory());
    // Each edit of the path, keystroke by keystroke, refreshes the disk space estimate.
    connect(m_installDirEdit, &QLineEdit::textChanged, this, [this] { refreshDiskSpaceEstimate(); });
    m_browseButton = new UxPushButton(gridHost);
    m_browseButton->setObjectName(QStringLiteral("InstallBrowseButton"));
    connect(m_browseButton, &QPushButton::clicked, this, &InstallerWizard::onBrowseInstallDir);
    grid->addWidget(m_languageLabel, 0, 0);
    // The selector spans the edit and browse columns and is left-aligned, so it keeps its own
    // width.
    grid->addWidget(m_languageSelector, 0, 1, 1, 2, Qt::AlignLeft);
    grid->addWidget(m_pathLabel, 1, 0);
    grid->addWidget(m_installDirEdit, 1, 1);
    grid->addWidget(m_browseButton, 1, 2);
    page->addWidget(gridHost);

    // 2. Space line, message and heading.
    m_spaceLabel = new UxWrapLabel(content);   // names the install folder
    m_spaceLabel->setObjectName(QStringLiteral("SpaceEstimateLabel"));
    InstallerUi::applySupportingStyle(m_spaceLabel);
    // Hidden until an estimate is shown.
    m_spaceLabel->hide();
    page->addWidget(m_spaceLabel);
    m_diskSpaceHint = new TarsilonInlineErrorHint(content);
    m_diskSpaceHint->setObjectName(QStringLiteral("DiskSpaceHint"));
    page->addWidget(m_diskSpaceHint);
    m_contentHeading = new UxLabel(content);
    page->addWidget(m_contentHeading);

    // 3. The tree, a divider and the description panel.
    auto* row = new QWidget(content);
    QHBoxLayout* rowLayout = InstallerUi::makeHorizontalLayout(row, 12);
    m_contentTree = new UxTreeView(row);
    m_contentTree->setObjectName(QStringLiteral("InstallationContentTree"));
    m_contentTree->setHeaderHidden(true);
    m_contentTree->setRootIsDecorated(true);
    m_contentTree->setItemsExpandable(true);
    m_contentTree->setExpandsOnDoubleClick(true);
    m_contentTree->setAlternatingRowColors(false);
    m_contentTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_contentTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_contentTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The width is fixed horizontally; fitContentTreeWidth sets it from the column widths.
    m_contentTree->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The model is parented to the wizard, not the view.
    m_contentModel = new QStandardItemModel(this);
    m_contentTree->setModel(m_contentModel);
    // Only the check column gets the delegate that honours the locked role.
    m_contentTree->setItemDelegateForColumn(0, new InstallerContentCheckDelegate(m_contentTree));
    rowLayout->addWidget(m_contentTree);
    rowLayout->addWidget(makeDividerLine(row, 61));
    auto* panel = new QWidget(row);
    // The description panel is capped at 400 pixels and takes the remaining width through its
    // stretch factor.
    panel->setMaximumWidth(400);
    QVBoxLayout* panelLayout = InstallerUi::makeVerticalLayout(panel, 12);
    panelLayout->setContentsMargins(8, 8, 0, 8);
    m_descriptionTitle = new UxLabel(panel);
    m_descriptionTitle->setObjectName(QStringLiteral("ContentDescriptionTitle"));
    m_descriptionTitle->setTextStyle(3);
    m_descriptionText = new UxLabel(panel);
    m_descriptionText->setObjectName(QStringLiteral("ContentDescriptionText"));
    m_descriptionText->setTextStyle(1);
    m_descriptionText->setWordWrap(true);
    m_includesBlock = new QWidget(panel);
    m_includesBlock->setObjectName(QStringLiteral("ContentIncludesBlock"));
    QVBoxLayout* includes = InstallerUi::makeVerticalLayout(m_includesBlock, 8);
    m_includesHeading = new UxLabel(m_includesBlock);
    m_includesHeading->setTextStyle(3);
    includes->addWidget(m_includesHeading);
    m_includesRows = new QVBoxLayout;
    m_includesRows->setContentsMargins(0, 0, 0, 0);
    m_includesRows->setSpacing(8);
    includes->addLayout(m_includesRows);
    panelLayout->addWidget(m_descriptionTitle);
    panelLayout->addWidget(m_descriptionText);
    panelLayout->addWidget(m_includesBlock);
    panelLayout->addStretch(1);
    rowLayout->addWidget(panel, 1);
    page->addWidget(row, 1);

    // 4. Fill, then connect.
    buildInstallationContentTree();
    // The signals are connected only after the first fill, so building the tree triggers no change
    // or click handling.
    connect(m_contentModel, &QStandardItemModel::itemChanged, this, &InstallerWizard::onComponentItemChanged);
    connect(m_contentTree, &QAbstractItemView::clicked, this, &InstallerWizard::onInstallationContentClicked);
    // A theme change refreshes the size texts so their colour follows the new theme.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] { refreshContentSizeTexts(); });
    return body;
}

InstallerPageBody* InstallerWizard::buildProgressPage()
{
    auto* body = new InstallerPageBody(this);
    QWidget* content = body->contentWidget();
    UxCard* card = makeSectionCard(0xF16A, QString(), content);
    auto* inner = new QWidget(card);
    QVBoxLayout* layout = InstallerUi::makeVerticalLayout(inner, 12);
    m_stageLabel = new UxLabel(inner);
    m_stageLabel->setObjectName(QStringLiteral("ProgressStageLabel"));
    m_stageLabel->setTextStyle(3);
    m_stageDetailLabel = new UxLabel(inner);
    m_stageDetailLabel->setObjectName(QStringLiteral("ProgressDetailLabel"));
    m_stageDetailLabel->setWordWrap(true);
    m_progressBar = new UxProgressBar(inner);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The bar works in whole percent, from 0 to 100.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(true);
    m_progressNote = new UxLabel(inner);
    m_progressNote->setObjectName(QStringLiteral("ProgressNoteLabel"));
    m_progressNote->setWordWrap(true);
    layout->addWidget(m_stageLabel);
    layout->addWidget(m_stageDetailLabel);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_progressNote);
    card->setContentWidget(inner);
    body->contentLayout()->addWidget(card);
    return body;
}

InstallerPageBody* InstallerWizard::buildCompletionPage()
{
    auto* body = new InstallerPageBody(this);
    QWidget* content = body->contentWidget();
    QVBoxLayout* page = body->contentLayout();
    page->setSpacing(24);

    // The message block.
    auto* message = new QWidget(content);
    QVBoxLayout* messageLayout = InstallerUi::makeVerticalLayout(message, 8);
    m_resultLabel = new UxLabel(message);
    m_resultLabel->setObjectName(QStringLiteral("CompletionResultLabel"));
    m_resultLabel->setWordWrap(true);
    // The result text can be selected, so users can copy error messages.
    m_resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_failedFilePath = new InstallerFilePathView(message);
    m_failedFilePath->setObjectName(QStringLiteral("installer_failed_file_path"));
    m_failedFilePath->hide();
    m_resultSecondLabel = new UxLabel(message);
    m_resultSecondLabel->setWordWrap(true);
    m_resultSecondLabel->hide();
    m_cleanupIssues = new QWidget(message);
    m_cleanupIssues->setObjectName(QStringLiteral("installer_file_cleanup_issues"));
    InstallerUi::makeVerticalLayout(m_cleanupIssues, 8);
    m_cleanupIssues->hide();
    messageLayout->addWidget(m_resultLabel);
    messageLayout->addWidget(m_failedFilePath);
    messageLayout->addWidget(m_resultSecondLabel);
    messageLayout->addWidget(m_cleanupIssues);
    m_reconfigureRow = new QWidget(message);
    m_reconfigureRow->setObjectName(QStringLiteral("CompletionReconfigureRow"));
    InstallerUi::makeHorizontalLayout(m_reconfigureRow, 8);
    m_reconfigureRow->hide();
    messageLayout->addWidget(m_reconfigureRow);
    page->addWidget(message);

    // The install folder row.
    m_installLocationRow = new QWidget(content);
    QHBoxLayout* locationLayout = InstallerUi::makeHorizontalLayout(m_installLocationRow, 12);
    m_installLocationLabel = new UxWrapLabel(m_installLocationRow);
    InstallerUi::applySupportingStyle(m_installLocationLabel);
    m_openInstallDirButton = new UxPushButton(m_installLocationRow);
    m_openInstallDirButton->setObjectName(QStringLiteral("CompletionOpenInstallDirButton"));
    connect(m_openInstallDirButton, &QPushButton::clicked, this, &InstallerWizard::openInstallDirectory);
    locationLayout->addWidget(m_installLocationLabel, 1);
    locationLayout->addWidget(m_openInstallDirButton);
    m_installLocationRow->hide();
    page->addWidget(m_installLocationRow);

    // Six section containers for the results.
    for (int spacing : {24, 24, 8, 24, 4, 0}) {
        // The sections are named CompletionSection0 to CompletionSection5, from the list's size
        // before each append. Each gets its own spacing from the list above.
        auto* section = new QWidget(content);
        section->setObjectName(QStringLiteral("CompletionSection%1").arg(m_completionSections.size()));
        InstallerUi::makeVerticalLayout(section, spacing);
        section->hide();
        m_completionSections << section;
        page->addWidget(section);
    }
    m_repairDetailsButton = new UxPushButton(content);
    m_repairDetailsButton->setObjectName(QStringLiteral("CompletionRepairDetailsButton"));
    m_repairDetailsButton->hide();
    page->addWidget(m_repairDetailsButton, 0, Qt::AlignLeft);

    // Launch and restart choices.
    m_launchArea = new QWidget(content);
    QVBoxLayout* launch = InstallerUi::makeVerticalLayout(m_launchArea, 8);
    auto* launchCheck = new QCheckBox(m_launchArea);
    launchCheck->setObjectName(QStringLiteral("CompletionLaunchCheckBox"));
    // The launch choice starts checked.
    launchCheck->setChecked(true);
    m_launchCheckBox = launchCheck;
    launch->addWidget(launchCheck);
    m_restartChoices = new QButtonGroup(this);
    m_restartChoices->setExclusive(true);
    m_restartButtons.clear();
    // Three exclusive choices with ids 0 to 2. The elevated-launch warning row is placed right
    // after choice 0 only.
    for (int id = 0; id < 3; ++id) {
        auto* radio = new QRadioButton(m_launchArea);
        radio->setObjectName(QStringLiteral("CompletionRestartChoice%1").arg(id));
        m_restartChoices->addButton(radio, id);
        m_restartButtons << radio;
        launch->addWidget(radio);
        if (id == 0) {
            m_launchElevatedWarning = new QWidget(m_launchArea);
            QHBoxLayout* warning = InstallerUi::makeHorizontalLayout(m_launchElevatedWarning, 8);
            auto* badge = new InstallerInlineWarningBadge(m_launchElevatedWarning);
            badge->setFixedSize(16, 16);
            auto* text = new UxLabel(m_launchElevatedWarning);
            text->setObjectName(QStringLiteral("CompletionElevatedWarningLabel"));
            const auto recolor = [text] {
                text->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
            };
            recolor();
            connect(UxTheme::getInstance(), &UxTheme::themeChanged, text, recolor);
            warning->addWidget(badge);
            warning->addWidget(text, 1);
            launch->addWidget(m_launchElevatedWarning);
        }
        // Every toggle refreshes both the launch options and the primary button.
        connect(radio, &QAbstractButton::toggled, this, [this] {
            refreshCompletionLaunchOptions();
            refreshCompletionPrimaryButton();
        });
    }
    // Choice 2 starts selected. Since the toggled handlers are already connected, this also runs
    // the two refreshes.
    m_restartButtons.at(2)->setProperty("checked", true);
    m_launchArea->hide();
    page->addWidget(m_launchArea);
    return body;
}

InstallerPageBody* InstallerWizard::buildMaintenancePage()
{
    auto* body = new InstallerPageBody(this);
    QWidget* content = body->contentWidget();
    body->contentLayout()->setSpacing(16);
    m_maintenanceInfo = new UxLabel(content);
    // Rich text is needed for the HTML that maintenanceSummary builds.
    m_maintenanceInfo->setTextFormat(Qt::RichText);
    m_maintenanceInfo->setWordWrap(true);
    auto* row = new QWidget(content);
    QHBoxLayout* buttons = InstallerUi::makeHorizontalLayout(row, 8);
    m_modifyButton = new UxPushButton(row);
    m_modifyButton->setObjectName(QStringLiteral("MaintenanceModifyButton"));
    m_repairButton = new UxPushButton(row);
    m_repairButton->setObjectName(QStringLiteral("MaintenanceRepairButton"));
    m_uninstallButton = new UxStyleButton(row);
    m_uninstallButton->setObjectName(QStringLiteral("MaintenanceUninstallButton"));
    m_uninstallButton->setSpecialStyle(1, 0);
    buttons->addWidget(m_modifyButton);
    buttons->addWidget(m_repairButton);
    buttons->addWidget(m_uninstallButton);
    buttons->addStretch(1);
    // The three buttons lead to the modify, repair and uninstall slots; whether each is enabled is
    // decided elsewhere.
    connect(m_modifyButton, &QPushButton::clicked, this, &InstallerWizard::onStartModify);
    connect(m_repairButton, &QPushButton::clicked, this, &InstallerWizard::onStartRepair);
    connect(m_uninstallButton, &QPushButton::clicked, this, &InstallerWizard::onStartUninstall);
    body->contentLayout()->addWidget(m_maintenanceInfo);
    body->contentLayout()->addWidget(row);
    return body;
}

InstallerPageBody* InstallerWizard::buildRepairPage()
{
    auto* body = new InstallerPageBody(this);
    QWidget* content = body->contentWidget();
    QVBoxLayout* page = body->contentLayout();
    page->setSpacing(24);
    auto* gridHost = new QWidget(content);
    QGridLayout* grid = InstallerUi::makeGridLayout(gridHost);
    grid->setHorizontalSpacing(12);
    m_repairLanguageLabel = new UxLabel(gridHost);
    m_repairLanguageLabel->setTextStyle(3);
    m_repairLanguageSelector = new UxComboBox(gridHost);
    m_repairLanguageSelector->setObjectName(QStringLiteral("RepairLanguageSelector"));
    m_repairLanguageSelector->setMinimumWidth(128);
    connect(m_repairLanguageSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InstallerWizard::onRepairLanguageChanged);
    grid->addWidget(m_repairLanguageLabel, 0, 0);
    // Placed in column 1 with left alignment and no span, so the selector keeps its own width.
    grid->addWidget(m_repairLanguageSelector, 0, 1, Qt::AlignLeft);
    page->addWidget(gridHost);
    // The disk-space line and message of a repair.
    auto* space = new QWidget(content);
    QVBoxLayout* spaceLayout = InstallerUi::makeVerticalLayout(space, 8);
    m_repairSpaceLabel = new UxWrapLabel(space);
    m_repairSpaceLabel->setObjectName(QStringLiteral("RepairSpaceEstimateLabel"));
    InstallerUi::applySupportingStyle(m_repairSpaceLabel);
    m_repairSpaceLabel->hide();
    m_repairDiskSpaceHint = new TarsilonInlineErrorHint(space);
    m_repairDiskSpaceHint->setObjectName(QStringLiteral("RepairDiskSpaceHint"));
    spaceLayout->addWidget(m_repairSpaceLabel);
    spaceLayout->addWidget(m_repairDiskSpaceHint);
    page->addWidget(space);
    // The review area is left empty here and filled elsewhere.
    m_repairReviewArea = new QWidget(content);
    m_repairReviewArea->setObjectName(QStringLiteral("RepairReviewArea"));
    InstallerUi::makeVerticalLayout(m_repairReviewArea, 24);
    page->addWidget(m_repairReviewArea);
    return body;
}

// The installation-content tree.

void InstallerWizard::buildInstallationContentTree()
{
    // Does nothing before the Options page has built its model.
    if (!m_contentModel)
        return;
    // 1. Keep the user's task choices over a rebuild.
    QMap<QString, bool> keptTasks;
    // Only tasks that had a check item in the previous tree are remembered. Feature choices need
    // no copy because they live in m_featureModel.
    for (const QString& taskId : knownInstallerTaskIds()) {
        if (m_checkItems.contains(taskId))
            keptTasks.insert(taskId, isContentSelected(taskId));
    }
    // 2.
    m_contentUpdating = true;
    // The guard set just above keeps clear() and the new check states from reaching
    // onComponentItemChanged. The maps are emptied because their items die with the model.
    m_titleItems.clear();
    m_checkItems.clear();
    m_sizeItems.clear();
    m_contentModel->clear();
    // Three columns: the check, the title and the size.
    m_contentModel->setColumnCount(3);
    if (m_contentTree) {
        m_contentTree->header()->setStretchLastSection(false);
        m_contentTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    const QColor sizeColor = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    // A heading row is enabled but neither selectable nor checkable, and its two other cells have
    // no flags at all.
    const auto addGroup = [this](const QString& id, const QString& heading) {
        auto* title = new QStandardItem(heading);
        QFont font = title->font();
        font.setWeight(75);
        title->setFont(font);
        title->setFlags(Qt::ItemIsEnabled);
        title->setData(id, ContentIdRole);
        title->setData(GroupContent, ContentKindRole);
        auto* empty1 = new QStandardItem;
        empty1->setFlags(Qt::NoItemFlags);
        auto* empty2 = new QStandardItem;
        empty2->setFlags(Qt::NoItemFlags);
        m_contentModel->appendRow({title, empty1, empty2});
        return title;
    };
    // All three cells of an entry carry the id and kind, so a click on any column finds the entry.
    // Only the check cell is user-checkable.
    const auto addEntry = [&](QStandardItem* group, const QString& id, int kind, Qt::CheckState state,
                              const QString& title, bool locked) {
        auto* check = new QStandardItem;
        check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        check->setCheckState(state);
        auto* titleItem = new QStandardItem(title);
        titleItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        auto* size = new QStandardItem;
        size->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setForeground(sizeColor);
        for (QStandardItem* item : {check, titleItem, size}) {
            item->setData(id, ContentIdRole);
            item->setData(kind, ContentKindRole);
        }
        // The locked flag goes only on the check cell, where the delegate reads it.
        if (locked)
            check->setData(true, ContentLockedRole);
        group->appendRow({check, titleItem, size});
        // The maps are keyed by id, so a later entry with the same id replaces the earlier one in
        // them.
        m_checkItems.insert(id, check);
        m_titleItems.insert(id, titleItem);
        m_sizeItems.insert(id, size);
    };

    // 3. Required content.
    const ProductFeature* base = m_featureModel.feature(kBaseApplication);
    // The required group appears only when the base feature exists and is included. Its entry is
    // always checked and locked.
    if (base && base->included) {
        QStandardItem* group = addGroup(kRequiredGroup, tx("必需内容"));
        addEntry(group, kBaseApplication, FeatureContent, Qt::Checked, featureDisplayTitle(kBaseApplication), true);
    }
    // 4. Optional features, the group only when one qualifies.
    QStandardItem* optional = nullptr;
    for (const ProductFeature& feature : m_featureModel.features()) {
        // Only features that are included, visible and marked optional are listed. The group
        // heading is created with the first one.
        if (!feature.included || !feature.visible || feature.selectionPolicy != QLatin1String("optional"))
            continue;
        if (!optional)
            optional = addGroup(kOptionalGroup, tx("可选功能"));
        addEntry(optional, feature.id, FeatureContent,
                 m_featureModel.isFeatureSelected(feature.id) ? Qt::Checked : Qt::Unchecked,
                 featureDisplayTitle(feature.id), false);
    }
    // 5. Installation options.
    QStandardItem* options = addGroup(kOptionsGroup, tx("安装选项"));
    // The options heading is added even when no task matches below.
    for (const QString& taskId : knownInstallerTaskIds()) {
        const InstallerComponentNode* entry = nullptr;
        for (const InstallerComponentNode& component : m_manifest.components) {
            // A task matches only a top-level manifest component with the same id, no module name
            // and no children; the first such component wins.
            if (component.id == taskId && component.moduleName.isEmpty() && component.children.isEmpty()) {
                entry = &component;
                break;
            }
        }
        if (!entry)
            continue;
        // A choice kept from before the rebuild beats the manifest default. For example, a
        // default-on desktop shortcut that the user unchecked stays unchecked.
        const bool on = keptTasks.contains(taskId) ? keptTasks.value(taskId) : entry->defaultSelected;
        addEntry(options, taskId, TaskContent, on ? Qt::Checked : Qt::Unchecked,
                 installerTaskTitle(taskId, entry->title), false);
    }
    // 6.
    if (m_contentTree) {
        // All top-level rows are headings in this tree. Spanning their first column lets the
        // heading text use the full row width.
        for (int row = 0; row < m_contentModel->rowCount(); ++row) {
            if (m_contentModel->item(row, 0)->data(ContentKindRole).toInt() == GroupContent)
                m_contentTree->setFirstColumnSpanned(row, QModelIndex(), true);
        }
        m_contentTree->expandAll();
    }
    m_contentUpdating = false;
    // The size texts are refreshed only after the guard is lowered; refreshContentSizeTexts sets
    // its own guard.
    refreshContentSizeTexts();
    // 7.
    if (!m_titleItems.contains(m_currentContentId))
        m_currentContentId = kBaseApplication;
    // A current entry missing from the new tree falls back to the base application. If that is
    // missing too, focusContentItem does nothing.
    focusContentItem(m_currentContentId);
    refreshDiskSpaceEstimate();
}

QStandardItem* InstallerWizard::contentCheckItem(const QString& id) const
{
    // Returns null for an id with no entry in the tree.
    return m_checkItems.value(id, nullptr);
}

QString InstallerWizard::featureDisplayTitle(const QString& featureId) const
{
    const QString title = productFeatureTitle(featureId);
    // A feature without a title shows a generic placeholder title instead of an empty row.
    return title.isEmpty() ? tx("未知产品功能") : title;
}

QString InstallerWizard::installerTaskTitle(const QString& id, const QString& fallback) const
{
    // Two task ids have fixed titles. Others use the translation key manifest.component.<id>;
    // translate returns the key itself when no translation exists, which selects the fallback. For
    // example, an untranslated id foo yields manifest.component.foo, so the manifest title is
    // used.
    if (id == QLatin1String("contextmenu"))
        return tx("文件管理器右键菜单");
    if (id == QLatin1String("desktopicon"))
        return tx("桌面快捷方式");
    const QByteArray key = QStringLiteral("manifest.component.%1").arg(id).toUtf8();
    const QString translated = QCoreApplication::translate("InstallerWizard", key.constData());
    return translated != QString::fromUtf8(key) ? translated : fallback;
}

void InstallerWizard::refreshContentSizeTexts()
{
    const QColor sizeColor = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalDisabledColor);
    for (auto it = m_sizeItems.constBegin(); it != m_sizeItems.constEnd(); ++it) {
        QString text;
        // Sizes show only once they are known. The base entry shows the required bytes, a feature
        // with a known size shows a plus sign and its size, and tasks stay blank.
        if (m_sizesKnown) {
            if (it.key() == kBaseApplication)
                text = formatByteSize(m_requiredContentBytes);
            else if (m_featureBytes.contains(it.key()))
                text = QStringLiteral("+%1").arg(formatByteSize(m_featureBytes.value(it.key())));
        }
        QStandardItem* item = it.value();
        // The guard is raised because setText and setForeground emit itemChanged. The previous
        // value is restored so a caller's own guard survives.
        const bool wasUpdating = m_contentUpdating;
        m_contentUpdating = true;
        // Text and colour are set only when they differ, which avoids needless change signals.
        if (item->text() != text)
            item->setText(text);
        if (item->foreground().color() != sizeColor)
            item->setForeground(sizeColor);
        m_contentUpdating = wasUpdating;
    }
    // The texts may have changed width, so the tree is refitted.
    fitContentTreeWidth();
}

void InstallerWizard::fitContentTreeWidth()
{
    if (!m_contentTree)
        return;
    QHeaderView* header = m_contentTree->header();
    // The width is the sum of the sections, both frame edges and 16 pixels. For example, 300
    // pixels of sections with a 1-pixel frame gives 318.
    header->resizeSections(QHeaderView::ResizeToContents);
    m_contentTree->setFixedWidth(header->length() + 2 * m_contentTree->frameWidth() + 16);
}

// Programmatic changes are ignored through the guard, and title or size cells through the missing
// check state. Only feature checks go to the feature model; task checks stay in the tree.
void InstallerWizard::onComponentItemChanged(QStandardItem* item)
{
    // 1. Only the user's check changes.
    if (m_contentUpdating || !item || !item->data(Qt::CheckStateRole).isValid())
        return;
    // 2.
    m_contentUpdating = true;
    // The guard stays raised while the feature model updates, so item changes it causes do not
    // come back here. Its result is ignored.
    const QString id = item->data(ContentIdRole).toString();
    if (item->data(ContentKindRole).toInt() == FeatureContent)
        (void)m_featureModel.setFeatureSelected(id, item->checkState() != Qt::Unchecked);
    // 3.
    m_contentUpdating = false;
    // The estimate and description are refreshed after every user check change.
    refreshDiskSpaceEstimate();
    updateContentDescription();
}

void InstallerWizard::onInstallationContentClicked(const QModelIndex& index)
{
    if (!index.isValid() || !m_contentModel)
        return;
    const QStandardItem* item = m_contentModel->itemFromIndex(index);
    if (!item)
        return;
    // Heading rows are not selectable, so a click on one only reasserts the current entry.
    if (item->data(ContentKindRole).toInt() == GroupContent) {
        // The view may have dropped the selection on the heading's press: the current entry stays selected.
        focusContentItem(m_currentContentId);
        return;
    }
    const QString id = item->data(ContentIdRole).toString();
    // Ids without a title item, such as headings, are ignored.
    if (m_titleItems.contains(id))
        focusContentItem(id);
}

void InstallerWizard::focusContentItem(const QString& id)
{
    QStandardItem* title = m_titleItems.value(id, nullptr);
    if (!title)
        return;
    m_currentContentId = id;
    // The title cell is selected with the Rows flag, so the whole row is highlighted and any other
    // selection is cleared.
    if (m_contentTree && m_contentTree->selectionModel())
        m_contentTree->selectionModel()->select(title->index(),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    updateContentDescription();
}

void InstallerWizard::updateContentDescription()
{
    if (!m_descriptionTitle || !m_descriptionText || !m_includesBlock || !m_includesRows)
        return;
    QString title;
    QString description;
    QStringList included;
    const QString& id = m_currentContentId;
    // Only four ids have descriptions. Any other id gets an empty title, an empty description and
    // no includes list.
    if (id == kBaseApplication) {
        title = featureDisplayTitle(id);
        description = tx("浏览本地成果并使用 Tarsilon 的完整基础功能。");
        included = QStringList{tx("成果加载与三维浏览"), tx("高程剖切"), tx("性能监控"), tx("自动更新"), tx("应用设置")};
    } else if (id == QLatin1String("vespiraIntegration")) {
        title = featureDisplayTitle(id);
        description = tx("连接 Vespira，浏览并下载组织中的 3DGS 成果。");
        included = QStringList{tx("Vespira 登录与组织选择"), tx("云端成果浏览"), tx("成果下载与本地打开"), tx("下载中心")};
    } else if (id == QLatin1String("contextmenu")) {
        title = installerTaskTitle(id, QString());
        description = tx("在文件管理器右键菜单中使用 Tarsilon 打开支持的文件和文件夹。");
    } else if (id == QLatin1String("desktopicon")) {
        title = installerTaskTitle(id, QString());
        description = tx("在桌面创建 Tarsilon 快捷方式。");
    }
    m_descriptionTitle->setText(title);
    m_descriptionText->setText(description);
    m_includesHeading->setText(tx("包含"));
    // The includes block is hidden when the list is empty.
    m_includesBlock->setVisible(!included.isEmpty());
    // The rows are rebuilt only when the list changed or the row count no longer matches.
    // Refocusing the same entry in the same language therefore keeps the existing widgets.
    if (included == m_shownIncludes && m_includesRows->count() == included.size())
        return;
    m_shownIncludes = included;
    // takeAt(0) returns null once the layout is empty, which ends the loop; clearLayoutItem
    // disposes of each old row.
    while (QLayoutItem* item = m_includesRows->takeAt(0))
        clearLayoutItem(item);
    for (const QString& text : included) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The bullet is top-aligned, so it stays on the first line when the label wraps.
        auto* bullet = new UxLabel(QStringLiteral("•"), m_includesBlock);
        InstallerUi::applySupportingStyle(bullet);
        auto* label = new UxLabel(text, m_includesBlock);
        label->setWordWrap(true);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        m_includesRows->addLayout(row);
    }
}

void InstallerWizard::retranslateContentTree()
{
    if (!m_contentModel)
        return;
    const bool wasUpdating = m_contentUpdating;
    // Setting texts emits itemChanged, so the guard is held for the whole pass and then restored.
    m_contentUpdating = true;
    for (auto it = m_titleItems.constBegin(); it != m_titleItems.constEnd(); ++it) {
        const int kind = it.value()->data(ContentKindRole).toInt();
        // A feature title is refreshed only while the feature model still knows that id. Task
        // titles are resolved again from their manifest entry.
        if (kind == FeatureContent && m_featureModel.feature(it.key())) {
            it.value()->setText(featureDisplayTitle(it.key()));
        } else if (kind == TaskContent) {
            const InstallerComponentNode* entry = findTaskEntry(it.key());
            it.value()->setText(installerTaskTitle(it.key(), entry ? entry->title : QString()));
        }
    }
    for (int row = 0; row < m_contentModel->rowCount(); ++row) {
        QStandardItem* group = m_contentModel->item(row, 0);
        const QString id = group->data(ContentIdRole).toString();
        // Every top-level row is a heading. Any id other than the required and optional groups
        // gets the options heading.
        group->setText(id == kRequiredGroup ? tx("必需内容") : id == kOptionalGroup ? tx("可选功能") : tx("安装选项"));
    }
    m_contentUpdating = wasUpdating;
    // Translated titles change the column widths, so the tree is refitted.
    fitContentTreeWidth();
}

void InstallerWizard::retranslatePageTexts()
{
    retranslateUninstallPage();
    if (m_languageLabel)
        m_languageLabel->setText(tx("Installation Language"));
    if (m_repairLanguageLabel)
        m_repairLanguageLabel->setText(tx("Installation Language"));
    if (m_pathLabel)
        m_pathLabel->setText(isUpgrade() || m_operation == InstallerOperation::Modify ? tx("当前安装路径")
                                                                                     : tx("安装路径"));
    if (m_browseButton)
        m_browseButton->setText(tx("Browse..."));
    if (m_contentHeading)
        m_contentHeading->setText(tx("选择安装内容"));
    if (m_progressNote)
        m_progressNote->setText(tx("请保持此窗口打开，完成前不要关闭安装器。"));
    if (m_openInstallDirButton)
        m_openInstallDirButton->setText(tx("打开安装目录"));
    if (m_repairDetailsButton)
        m_repairDetailsButton->setText(tx("查看修复详情"));
    const QString name = m_manifest.displayName;
    if (auto* launch = qobject_cast<QAbstractButton*>(m_launchCheckBox))
        launch->setText(tx("启动 %1").arg(name));
    // The restart choices are renamed only when exactly three buttons exist.
    if (m_restartButtons.size() == 3) {
        static_cast<QAbstractButton*>(m_restartButtons.at(0))->setText(tx("启动 %1").arg(name));
        static_cast<QAbstractButton*>(m_restartButtons.at(1))->setText(tx("立即重启计算机"));
        static_cast<QAbstractButton*>(m_restartButtons.at(2))->setText(tx("Restart Manually Later"));
    }
    if (m_launchElevatedWarning) {
        if (auto* label = m_launchElevatedWarning->findChild<UxLabel*>(QStringLiteral("CompletionElevatedWarningLabel")))
            label->setText(tx("选择后将以管理员身份运行"));
    }
    // The disk-space estimate is refreshed after the new texts are set.
    refreshDiskSpaceEstimate();
}

// The Confirm page.

void InstallerWizard::buildConfirmationPage()
{
    InstallerPageBody* body = pageBody(InstallerWizardPage::Confirm);
    // Does nothing before the Confirm page body exists.
    if (!body)
        return;
    // 1.
    beginPageRebuild();
    // The destructor runs scheduleDeferredRelayout on every exit from this function after this
    // point.
    struct Relayout
    {
        InstallerWizard* wizard;
        ~Relayout() { wizard->scheduleDeferredRelayout(); }
    } relayout{this};
    QVBoxLayout* page = body->contentLayout();
    // All earlier cards are removed; the page is rebuilt from scratch on each call.
    while (QLayoutItem* item = page->takeAt(0))
        clearLayoutItem(item);
    QWidget* content = body->contentWidget();
    // 2.
    UxCard* info = makeSectionCard(0xE946, tx("安装信息"), content);
    // The information card comes first for every operation.
    info->setContentWidget(buildInstallInformation(info));
    page->addWidget(info);
    // 3.
    if (m_operation == InstallerOperation::Modify) {
        // Modify shows the change summary and the kept list. Every other operation shows a single
        // list of what will be installed.
        UxCard* changes = makeSectionCard(0xE8AB, tx("功能与选项变更"), content);
        changes->setContentWidget(buildChangeSummary(changes));
        page->addWidget(changes);
        UxCard* kept = makeSectionCard(0xEA86, tx("将保留的功能与选项"), content);
        kept->setContentWidget(buildSelectedContentList(kept));
        page->addWidget(kept);
    } else {
        UxCard* selected = makeSectionCard(0xEA86, tx("将安装的功能与选项"), content);
        selected->setContentWidget(buildSelectedContentList(selected));
        page->addWidget(selected);
    }
    // 4.
    content->updateGeometry();
}

QWidget* InstallerWizard::buildInstallInformation(QWidget* card)
{
    auto* host = new QWidget(card);
    auto* grid = new QGridLayout(host);
    grid->setObjectName(QStringLiteral("installer_layout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // row is post-incremented, so each added row takes the next grid line.
    InstallerUi::addGridRow(grid, row++, tx("产品"), tx("%1 %2").arg(m_manifest.displayName, m_manifest.version), host);
    InstallerUi::addGridRow(grid, row++, tx("安装路径"), m_installDirEdit ? m_installDirEdit->text() : QString(), host);
    InstallerUi::addGridRow(grid, row++, tx("Installation Language"),
                            m_languageSelector ? m_languageSelector->currentText() : QString(), host);
    // The installed version row appears only for an upgrade or a modify.
    if (isUpgrade() || m_operation == InstallerOperation::Modify)
        InstallerUi::addGridRow(grid, row++, tx("当前已安装版本"), m_installState.version, host);
    return host;
}

QWidget* InstallerWizard::buildSelectedContentList(QWidget* card)
{
    auto* host = new QWidget(card);
    QVBoxLayout* layout = InstallerUi::makeVerticalLayout(host, 8);
    QStringList features;
    for (const ProductFeature& feature : m_featureModel.features()) {
        // Only included, selected features are listed: the base application, plus visible features
        // marked optional. Hidden or other required features are left out.
        if (!feature.included || !m_featureModel.isFeatureSelected(feature.id))
            continue;
        if (feature.id == kBaseApplication
            || (feature.visible && feature.selectionPolicy == QLatin1String("optional")))
            features << featureDisplayTitle(feature.id);
    }
    QStringList tasks;
    for (const QString& taskId : knownInstallerTaskIds()) {
        const InstallerComponentNode* entry = findTaskEntry(taskId);
        // A task is listed only if its manifest entry has no module name and its tree entry is
        // checked.
        if (entry && entry->moduleName.isEmpty() && isContentSelected(taskId))
            tasks << installerTaskTitle(taskId, entry->title);
    }
    // With nothing to list, one line replaces both headings.
    if (features.isEmpty() && tasks.isEmpty()) {
        auto* none = new UxLabel(tx("未选择可安装功能或附加选项。"), host);
        none->setWordWrap(true);
        layout->addWidget(none);
        return host;
    }
    if (!features.isEmpty()) {
        auto* heading = new UxLabel(tx("产品功能"), host);
        heading->setTextStyle(3);
        layout->addWidget(heading);
        for (const QString& title : features)
            InstallerUi::addBulletLine(layout, title, 0, host);
    }
    if (!tasks.isEmpty()) {
        // The extra spacing separates the options from the features above.
        layout->addSpacing(8);
        auto* heading = new UxLabel(tx("附加选项"), host);
        heading->setTextStyle(3);
        layout->addWidget(heading);
        for (const QString& title : tasks)
            InstallerUi::addBulletLine(layout, title, 0, host);
    }
    return host;
}

QWidget* InstallerWizard::buildChangeSummary(QWidget* card)
{
    // The installed choice is the baseline until a modify run sets its own.
    RequestedSelection installed = baseline;
    // An empty baseline falls back to the installed features and tasks.
    if (installed.features.isEmpty() && installed.tasks.isEmpty()) {
        installed.features = m_installState.features;
        installed.tasks = m_installState.tasks;
    }
    const RequestedSelection current = requestedSelection();
    // The results are stored in members, so every rebuild of the Confirm page recomputes them from
    // the current tree.
    addedChanges = selectionChanges(installed, current, 1);
    removedChanges = selectionChanges(installed, current, 0);
    keptCount = countKeptSelections(installed, current);

    const UxTheme* theme = UxTheme::getInstance();
    const QColor addedColor = theme->getCurrentModeSystemColor(UxTheme::FunctionSuccessBadgeColor);
    const QColor removedColor = theme->getCurrentModeSystemColor(UxTheme::DestructiveActionForegroundColor);
    QColor keptColor = theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
    // Kept items use the normal text colour at 78 percent of its opacity.
    keptColor.setAlphaF(keptColor.alphaF() * 0.78);

    auto* host = new QWidget(card);
    QVBoxLayout* layout = InstallerUi::makeVerticalLayout(host, 8);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    InstallerUi::addCountItem(counts, tx("新增"), InstallerUi::signedCountText(addedChanges.size(), QStringLiteral("+")),
                              addedColor, host);
    InstallerUi::addCountItem(counts, tx("移除"),
                              InstallerUi::signedCountText(removedChanges.size(), QStringLiteral("-")), removedColor,
                              host);
    InstallerUi::addCountItem(counts, tx("保持"), QString::number(keptCount), keptColor, host);
    counts->addStretch(1);
    layout->addLayout(counts);
    // When nothing is added or removed, a single note replaces both change lists.
    if (addedChanges.isEmpty() && removedChanges.isEmpty()) {
        auto* unchanged = new UxLabel(tx("功能和附加选项选择未发生变化。继续后会按当前选择重新应用安装配置。"), host);
        unchanged->setWordWrap(true);
        layout->addWidget(unchanged);
        return host;
    }
    // An item with no id keeps its stored title, a known feature uses its feature title, and
    // anything else is treated as a task with the stored title as fallback.
    const auto title = [this](const InstallerUi::ChangeItem& item) {
        if (item.id.isEmpty())
            return item.title;
        if (m_featureModel.feature(item.id))
            return featureDisplayTitle(item.id);
        return installerTaskTitle(item.id, item.title);
    };
    const auto items = [](const QList<SelectionChange>& changes) {
        QList<InstallerUi::ChangeItem> list;
        for (const SelectionChange& change : changes)
            list << InstallerUi::ChangeItem{change.id, change.title};
        return list;
    };
    InstallerUi::addChangeList(layout, tx("将新增"), items(addedChanges), QStringLiteral("+"), addedColor, host, title);
    InstallerUi::addChangeList(layout, tx("将移除"), items(removedChanges), QStringLiteral("-"), removedColor, host,
                               title);
    return host;
}

void InstallerWizard::openInstallDirectory()
{
    // After an uninstall there is no folder to open.
    if (m_operation == InstallerOperation::Uninstall)
        return;
    QString path;
    // The installed folder is preferred over the path typed in the edit.
    if (m_installState.loaded && !m_installState.installDir.isEmpty())
        path = m_installState.installDir;
    else if (m_installDirEdit)
        path = givenPath(m_installDirEdit->text());
    if (path.isEmpty())
        return;
    // The folder opens asynchronously. A failure is logged and shown in a message; success stays
    // silent.
    tarsilon::os::DesktopOpener::openLocalPath(path, this, [this, path](const auto& result) {
        if (result.opened)
            return;
        appendFrontendLog(
            QStringLiteral("Install folder could not be opened. path=%1 detail=\"%2\"").arg(path, result.reason));
        UxMessageDialog::showMessageDialog(window(), tx("打开安装目录"),
                                           tx("无法打开安装目录：%1").arg(wrappableDisplayPath(path)), QString(),
                                           QMessageBox::Ok, QMessageBox::Ok);
    });
}

// Language selectors of the pages.

void InstallerWizard::onLanguageChanged(int index)
{
    if (!m_languageSelector)
        return;
    const QString id = m_languageSelector->itemData(index).toString();
    // Items without a language id are ignored.
    if (id.isEmpty())
        return;
    // The language is switched only when it differs, ignoring case, but the interface is
    // retranslated either way.
    if (id.compare(currentInstallerLanguageId(), Qt::CaseInsensitive) != 0)
        applyInterfaceLanguage(id);
    retranslateUi();
}

void InstallerWizard::onRepairLanguageChanged(int index)
{
    // The repair selector only mirrors its choice into the main selector by matching item data.
    // The main selector's index change then runs onLanguageChanged; an index that is already
    // current emits nothing, and no match changes nothing.
    if (!m_repairLanguageSelector || !m_languageSelector)
        return;
    const QVariant wanted = m_repairLanguageSelector->itemData(index);
    for (int i = 0; i < m_languageSelector->count(); ++i) {
        if (m_languageSelector->itemData(i).toString() == wanted.toString()) {
            m_languageSelector->setCurrentIndex(i);
            return;
        }
    }
}
