// The install path, the disk-space estimate and preflight, and the page rebuild protocol of the wizard.
#include <TarsilonSetup/InstallerWizard.h>

#include <TarsilonSetup/InstallerWidgets.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <UxWidgets/UxComboBox.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxStyleButton.h>
#include <UxWidgets/UxTheme.h>

#include <os/KnownFolders.h>

#include <TarsilonInlineErrorHint.h>

#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItem>
#include <QStandardPaths>
#include <QTimer>

QString InstallerWizard::defaultInstallDirectory() const
{
    // Appends the product folder to the program-files root; cleanPath collapses the doubled
    // separator, so a root of "C:/Program Files/" yields "C:/Program Files/Tarsilon".
    return QDir::cleanPath(tarsilon::os::KnownFolders::programFilesRoot() + QStringLiteral("/Tarsilon"));
}

QLocale InstallerWizard::installerLocale() const
{
    // The language selector is consulted only once it exists; before that, or when it yields an
    // empty locale name, QLocale::c() is used, so sizes shown early in start-up use C number
    // formatting.
    const QString locale = m_languageSelector ? installationLanguageLocale() : QString();
    return locale.isEmpty() ? QLocale::c() : QLocale(locale);
}

QString InstallerWizard::formatByteSize(qint64 bytes) const
{
    // Sizes formatted after a language change use the new locale, since the locale is looked up on
    // every call.
    return ::formatByteSize(bytes, installerLocale());
}

bool InstallerWizard::probeStorageForPath(const QString& path, StorageVolume* volume) const
{
    // Passes the wizard's own volume query, so a query installed through setVolumeQuery governs
    // both path probes and the disk-space estimate.
    return ::probeStorageForPath(path, volume, m_volumeQuery);
}

void InstallerWizard::setVolumeQuery(const VolumeQuery& query)
{
    // An empty query falls back to queryStorageVolume, so after this setter m_volumeQuery can be
    // called without a check.
    m_volumeQuery = query ? query : VolumeQuery(queryStorageVolume);
}

const QList<InstallContentEntry>* InstallerWizard::cachedFileList(QString* error) const
{
    // The cache's own return value is dropped: callers judge the outcome by whether a list pointer
    // came back, with the cache's reason left in error.
    const QList<InstallContentEntry>* entries = nullptr;
    (void)m_fileListCache.entries(m_manifestDirectory, m_manifest, &entries, error);
    return entries;
}

DiskSpaceEstimate InstallerWizard::computeDiskSpaceEstimate(const QString& installPathText) const
{
    // Everything the free computeDiskSpaceEstimate needs is gathered into one DiskSpaceInputs; the
    // size callback below is its only link back to the wizard.
    DiskSpaceInputs inputs;
    inputs.installPathText = installPathText;
    inputs.entries = cachedFileList(&inputs.fileListError);
    inputs.deliveryModel = &m_manifest.deliveryModel;
    inputs.selectedIds = m_featureModel.selection().deliveryComponents;
    // The selection is the feature model's delivery components plus each known installer task
    // whose check item exists and is not Unchecked, so a partially checked task counts as
    // selected.
    for (const QString& taskId : knownInstallerTaskIds()) {
        if (const QStandardItem* item = contentCheckItem(taskId); item && item->checkState() != Qt::Unchecked)
            inputs.selectedIds << taskId;
    }
    // The callback captures this and reads the manifest and cache at call time, so it is only
    // valid while the wizard lives.
    inputs.contentSize = [this](const QStringList& ids, InstallContentSize* result, QString* error) {
        return m_fileListCache.contentSize(m_manifest.deliveryModel, ids, result, error);
    };
    inputs.tempPath = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // Maintenance bytes are computed only when the file list was read; otherwise the field keeps
    // its default.
    if (inputs.entries)
        inputs.maintenanceBytes = maintenanceCopyBytes(m_manifestDirectory, m_manifest.backendInstaller, *inputs.entries);
    inputs.query = m_volumeQuery;
    inputs.chosenPath = installPathChosen();
    return ::computeDiskSpaceEstimate(inputs);
}

QString InstallerWizard::diskSpaceMessage(const DiskSpaceEstimate& e) const
{
    // Status 0 means no problem and gives an empty message; 1 to 9 each have their own text, and
    // any other value falls to the generic last message. Only 0 passes in refreshDiskSpaceEstimate
    // and preflightDiskSpace.
    switch (e.status) {
    case 0:
        return QString();
    case 1:
        return tx("无法读取安装文件清单，不能确认所需空间。请重新获取完整安装包后重试。");
    case 2:
        return tx("安装文件大小超出可检查范围。请重新生成安装包后重试。");
    case 3:
        return tx("请输入有效的安装路径。");
    case 4:
        return tx("无法读取安装路径所在磁盘的可用空间。请确认该磁盘存在且可访问。");
    case 5:
        // The three sizes fill %1, %2 and %3 in order as required, available and still missing;
        // all three come from the estimate, none is computed here.
        return tx("安装路径所在磁盘空间不足：至少需要 %1，当前可用 %2，还需释放 %3。")
            .arg(formatByteSize(e.requiredInstallBytes), formatByteSize(e.installAvailableBytes),
                 formatByteSize(e.missingBytes));
    case 6:
        return tx("无法读取系统临时目录所在磁盘的可用空间。请确认该磁盘存在且可访问。");
    case 7:
        // For the temporary folder the required size shown is kDiskSpaceReserveBytes itself rather
        // than requiredInstallBytes.
        return tx("系统临时目录所在磁盘空间不足：至少需要 %1，当前可用 %2，还需释放 %3。")
            .arg(formatByteSize(kDiskSpaceReserveBytes), formatByteSize(e.tempAvailableBytes),
                 formatByteSize(e.missingBytes));
    case 8:
        // Statuses 8 and 9 refuse the path itself: one containing "%", and one whose name cannot
        // be read as text.
        return tx("安装路径不能包含“%”：桌面快捷方式、应用程序菜单和右键菜单无法启动这样的文件夹中的程序。请选择其他安装路径。");
    case 9:
        return tx("安装路径的名称无法作为文本读取：桌面快捷方式、应用程序菜单和右键菜单只能以文本记下程序的路径。请选择其他安装路径。");
    default:
        return tx("无法确认可用磁盘空间，请检查安装路径后重试。");
    }
}

void InstallerWizard::updateSpaceEstimateLabel(UxLabel* label, const DiskSpaceEstimate& e) const
{
    if (!label)
        return;
    QString text;
    // When selectedBytes is zero or negative the text stays empty and the label is hidden below.
    if (e.selectedBytes > 0) {
        text = e.installRoot.isEmpty()
                   ? tx("预计占用 %1").arg(formatByteSize(e.selectedBytes))
                   : tx("预计占用 %1 · %2 可用 %3")
                         .arg(formatByteSize(e.selectedBytes), QDir::toNativeSeparators(e.installRoot),
                              formatByteSize(e.installAvailableBytes));
    }
    // Text is set only when it changes, so repeated refreshes while typing leave an unchanged
    // label alone.
    if (label->text() != text)
        label->setText(text);
    label->setVisible(!text.isEmpty());
}

bool InstallerWizard::refreshDiskSpaceEstimate()
{
    // 1.
    if (!m_installDirEdit)
        return false;
    // 2.
    const DiskSpaceEstimate e = computeDiskSpaceEstimate(m_installDirEdit->text());
    // These cached figures feed the content size texts, so they must be stored before
    // refreshContentSizeTexts runs in step 3.
    m_sizesKnown = e.sizesKnown;
    m_requiredContentBytes = e.contentSize.requiredBytes;
    m_featureBytes = e.contentSize.optionalFeatureBytes;
    // 3.
    refreshContentSizeTexts();
    updateContentDescription();
    // 4, 5.
    updateSpaceEstimateLabel(m_spaceLabel, e);
    // Install and repair pages get the same estimate and message, so whichever of them is shown
    // matches the current path.
    updateSpaceEstimateLabel(m_repairSpaceLabel, e);
    const QString message = diskSpaceMessage(e);
    setInlineMessage(m_diskSpaceHint, message);
    setInlineMessage(m_repairDiskSpaceHint, message);
    // 6.
    if (m_nextButton && (m_page == InstallerWizardPage::Options || m_page == InstallerWizardPage::Repair))
        m_nextButton->setEnabled(e.status == 0);
    // Next is gated only on the Options and Repair pages, leaving other pages' buttons untouched;
    // callers get the same pass or fail as the return value.
    return e.status == 0;
}

bool InstallerWizard::preflightDiskSpace(const QString& installPathText, InstallerWizardPage page)
{
    // The estimate is recomputed from the given text rather than reused, so the check covers
    // exactly the path about to be used.
    const DiskSpaceEstimate e = computeDiskSpaceEstimate(installPathText);
    const QString operation = installerOperationWord(m_operation);
    const QString installRoot = QDir::toNativeSeparators(e.installRoot);
    const QString tempRoot = QDir::toNativeSeparators(e.tempRoot);
    // A pass is logged with all measured figures as key=value pairs on one line, and the caller
    // may proceed.
    if (e.status == 0) {
        appendFrontendLog(QStringLiteral("Disk space preflight passed. operation=%1 installRoot=%2 selectedFiles=%3 "
                                         "selectedBytes=%4 reserveBytes=%5 requiredBytes=%6 installAvailableBytes=%7 "
                                         "tempRoot=%8 tempAvailableBytes=%9 sharedStorage=%10")
                              .arg(operation, installRoot, QString::number(e.selectedFiles),
                                   QString::number(e.selectedBytes), QString::number(kDiskSpaceReserveBytes),
                                   QString::number(e.requiredInstallBytes), QString::number(e.installAvailableBytes),
                                   tempRoot, QString::number(e.tempAvailableBytes),
                                   e.sharedStorage ? QStringLiteral("true") : QStringLiteral("false")));
        return true;
    }
    // The detail may hold any text of a file: it stays on one quoted line.
    QString detail = e.detail;
    // Backslashes are escaped first so the backslashes added for quotes and line breaks are not
    // doubled: C:\x"y becomes C:\\x"y, then C:\\x\"y.
    detail.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    detail.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    appendFrontendLog(QStringLiteral("Disk space preflight blocked. operation=%1 reason=%2 installRoot=%3 "
                                     "selectedFiles=%4 selectedBytes=%5 reserveBytes=%6 requiredBytes=%7 "
                                     "installAvailableBytes=%8 tempRoot=%9 tempAvailableBytes=%10 missingBytes=%11 "
                                     "detail=\"%12\"")
                          .arg(operation, diskSpaceReasonId(e.status), installRoot, QString::number(e.selectedFiles),
                               QString::number(e.selectedBytes), QString::number(kDiskSpaceReserveBytes),
                               QString::number(e.requiredInstallBytes), QString::number(e.installAvailableBytes),
                               tempRoot, QString::number(e.tempAvailableBytes), QString::number(e.missingBytes), detail));
    // The given page is shown so its hint is visible; the path editor gets focus only on Options
    // and only for statuses 3, 4, 8 and 9, those about the path or its volume, not for a shortage.
    showPage(page);
    if (page == InstallerWizardPage::Options && (e.status == 3 || e.status == 4 || e.status == 8 || e.status == 9) && m_installDirEdit)
        m_installDirEdit->setFocus(Qt::OtherFocusReason);
    return false;
}

void InstallerWizard::updateInstallPathLock()
{
    if (!m_installDirEdit)
        return;
    // Location recovery always unlocks; otherwise upgrades and modifications lock, and
    // configuration recovery locks only when a previous install directory is known, so with an
    // empty installDir the path stays editable.
    const bool locked = !m_locationRecovery
                        && (isUpgrade() || m_operation == InstallerOperation::Modify
                            || (m_configurationRecovery && !m_installState.installDir.isEmpty()));
    // The reason is chosen even when unlocked but shown only as a tooltip when locked;
    // configuration recovery is tested first, so its text wins over the Modify and upgrade texts.
    QString reason;
    if (m_configurationRecovery)
        reason = tx("Configuration recovery keeps the existing install path. Use location recovery only when the "
                    "previous location is unavailable.");
    else if (m_operation == InstallerOperation::Modify)
        reason = tx("修改功能与选项会沿用当前安装目录。如需更换安装路径，请先卸载后重新安装。");
    else
        reason = tx("升级会沿用当前安装目录。如需更换安装路径，请先卸载后重新安装。");
    if (m_pathLabel)
        m_pathLabel->setText(isUpgrade() || m_operation == InstallerOperation::Modify ? tx("当前安装路径")
                                                                                     : tx("安装路径"));
    // A locked editor is reset to the recorded directory in native separators, replacing whatever
    // was typed; with no recorded directory the text is kept.
    if (locked && !m_installState.installDir.isEmpty())
        m_installDirEdit->setText(QDir::toNativeSeparators(m_installState.installDir));
    m_installDirEdit->setEnabled(!locked);
    m_installDirEdit->setToolTip(locked ? reason : QString());
    if (m_browseButton) {
        m_browseButton->setEnabled(!locked);
        m_browseButton->setToolTip(locked ? tx("当前操作不能更换安装路径。") : QString());
    }
}

// Page rebuilds.

void InstallerWizard::beginPageRebuild()
{
    // Only the first begin of a burst freezes painting and records whether painting was on, so
    // nested begins cannot record the already frozen state as the one to restore.
    if (!m_rebuildPending) {
        m_rebuildPending = true;
        m_frozenWidget = this;
        m_frozenWasPainting = updatesEnabled();
        setUpdatesEnabled(false);
    }
    // Each begin, nested or not, moves the generation, which voids any relayout timer or finish
    // scheduled under an earlier value.
    ++m_rebuildGeneration;
}

void InstallerWizard::scheduleDeferredRelayout()
{
    // Two chained zero-delay timers: the first relayouts after pending events run, the second
    // finishes one event-loop turn later; each bails out if the rebuild already ended or a newer
    // begin moved the generation.
    const quint64 generation = m_rebuildGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        if (!m_rebuildPending || generation != m_rebuildGeneration)
            return;
        relayoutCurrentPage();
        QTimer::singleShot(0, this, [this, generation] {
            if (!m_rebuildPending || generation != m_rebuildGeneration)
                return;
            finishDeferredRelayout();
        });
    });
}

void InstallerWizard::finishDeferredRelayout()
{
    // The generation is read before relaying out and checked after it, since the relayout may
    // start a new rebuild; painting then stays frozen for that newer one.
    const quint64 generation = m_rebuildGeneration;
    relayoutCurrentPage();
    if (!m_rebuildPending || generation != m_rebuildGeneration)
        return;
    m_rebuildPending = false;
    // The saved state is copied out and cleared before painting is restored, so it is consumed
    // exactly once.
    QPointer<QWidget> frozen = m_frozenWidget;
    const bool wasPainting = m_frozenWasPainting;
    m_frozenWidget.clear();
    m_frozenWasPainting = false;
    if (!frozen)
        return;
    frozen->setUpdatesEnabled(wasPainting);
    ++m_paintingRestoreCount;
    // Widgets are repainted only when painting was on before the freeze; if it was already off, it
    // stays off.
    if (wasPainting) {
        frozen->update();
        update();
        if (m_stack && m_stack->currentWidget())
            m_stack->currentWidget()->update();
    }
}

void InstallerWizard::relayoutCurrentPage()
{
    // Layouts are activated from the outer window inward, then the page body, its canvas after
    // syncCanvasHeight and the content layout, so each inner size is computed against settled
    // outer geometry; the selection alignment is applied last.
    if (QWidget* top = window(); top && top->layout())
        top->layout()->activate();
    if (layout())
        layout()->activate();
    if (auto* body = qobject_cast<InstallerPageBody*>(m_stack ? m_stack->currentWidget() : nullptr)) {
        if (body->layout())
            body->layout()->activate();
        body->syncCanvasHeight();
        if (body->canvas()->layout())
            body->canvas()->layout()->activate();
        if (body->contentLayout())
            body->contentLayout()->activate();
    }
    if (m_selectionAlignment)
        m_selectionAlignment->apply();
}

void InstallerWizard::setInlineMessage(TarsilonInlineErrorHint* hint, const QString& message)
{
    // A null hint is ignored, so callers pass both hints unconditionally.
    if (hint)
        hint->setMessage(message);
}
