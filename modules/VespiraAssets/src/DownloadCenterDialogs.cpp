/*
 * Builds the cloud dialogs: a prompt for a materialization repair plan, a deletion confirmation
 * that lists result folders with copy-path buttons and fits its height to the screen, and a
 * fallback display for start-up issues. The deletion dialog measures text width, fixed content
 * height and list height in its constructor. adjustToAvailableHeight then chooses between a
 * scrolling list and fully scrolling content and sets the height. After the first show, a deferred
 * check corrects the chrome height once the real frame is known. vespiraDialogParent picks the
 * parent from the host's main window, and a file-scoped test size replaces the real screen for
 * every sizing rule.
 */
#include "DownloadCenterDialogs.h"

#include "VespiraLog.h"

#include <TarsilonExecDialog.h>
#include <ZornaEvent/ZornaEventManager.h>

#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A default QSize is invalid, so the real screen is used until a test sets a size. All dialog
// instances share this value.
QSize g_testScreenSize;

QString repairTr(const char* text)
{
    return QCoreApplication::translate("VespiraMaterializationRepairDialog", text);
}

QScreen* screenOf(const QWidget* widget)
{
    // Falls back to the primary screen when the widget is null or reports no screen. The result
    // can still be null.
    QScreen* screen = widget ? widget->screen() : nullptr;
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QWidget* vespiraDialogParent(QWidget* fallback)
{
    // This synchronous event asks the host for its main window. The answer may be empty or may not
    // hold a widget.
    const QVariant answer = ZornaEventManager::sendSyncEvent(ZornaEventType::GetMainWindowWidget);
    if (answer.canConvert<QWidget*>()) {
        if (QWidget* window = answer.value<QWidget*>())
            return window;
    }
    // A null fallback yields a null parent.
    return fallback ? fallback->window() : nullptr;
}

VespiraMaterializationRepairDialog::VespiraMaterializationRepairDialog(const QJsonObject& plan, QWidget* parent)
    : UxMessageDialog(QString(), QString(), QString(), QMessageBox::NoButton, QMessageBox::NoButton,
                      vespiraDialogParent(parent), UxMessageSizeStandard),
      m_plan(plan)
{
    // Both buttons start with empty text. retranslate fills them here and again on each language
    // change.
    m_cancel = addCustomButton(QString(), 0, 1000);
    m_repair = addCustomButton(QString(), 1, 1100);
    setMaskType(ParentMask);
    setDefaultButton(0);
    retranslate();
}

void VespiraMaterializationRepairDialog::changeEvent(QEvent* event)
{
    UxMessageDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void VespiraMaterializationRepairDialog::retranslate()
{
    m_cancel->setText(repairTr("Cancel"));
    m_repair->setText(repairTr("Repair and Retry"));
    setMessageTitle(repairTr("Repair Downloaded Results"));
    setMessageText(repairTr("Existing items prevent the results from being saved. Move the listed items, including "
                            "all their contents, to a separate backup folder and rebuild the results from the "
                            "downloaded ZIP?"));
    // The plan is expected to hold "entries" (objects with "name"), "directory" and
    // "backupDirectory". A missing key yields an empty string or an empty list.
    QStringList names;
    for (const QJsonValue& entry : m_plan.value(QStringLiteral("entries")).toArray())
        names << entry.toObject().value(QStringLiteral("name")).toString();
    setMessageSecondText(
        repairTr("Result folder:\n%1\n\nItems to back up:\n%2\n\nBackup folder:\n%3\n\nThe backup is kept even if "
                 "repair fails. It is not deleted automatically. After checking the repaired results and any files "
                 "you added, you can delete the backup folder manually to free disk space.")
            .arg(QDir::toNativeSeparators(m_plan.value(QStringLiteral("directory")).toString()),
                 names.join(QLatin1Char('\n')),
                 QDir::toNativeSeparators(m_plan.value(QStringLiteral("backupDirectory")).toString())));
    // Translated texts differ in length, so the size is recomputed after every text change.
    adjustDialogSize();
}

void DownloadDeletionConfirmationDialog::setAvailableScreenSizeForTesting(const QSize& size)
{
    g_testScreenSize = size;
}

QSize DownloadDeletionConfirmationDialog::availableScreenSize() const
{
    if (g_testScreenSize.isValid())
        return g_testScreenSize;
    // The parent's screen is preferred over the dialog's own. The size falls back to 1280x800 when
    // no screen exists.
    QScreen* screen = screenOf(parentWidget() ? parentWidget() : this);
    return screen ? screen->availableSize() : QSize(1280, 800);
}

UxLabel* DownloadDeletionConfirmationDialog::addLabel(const QString& text, int textStyle, QLayout* layout)
{
    // Names and paths may hold a run longer than a line (a folder named by an id): it wraps inside itself.
    auto* label = new UxWrapLabel(m_content);
    label->setTextStyle(textStyle);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    // The label is at least one line tall, so empty text still takes a line. The fixed size means
    // the layout never reflows the text.
    const int height = qMax(label->heightForWidth(m_textWidth), QFontMetrics(label->font()).lineSpacing());
    label->setFixedSize(m_textWidth, height);
    if (layout)
        layout->addWidget(label);
    return label;
}

DownloadDeletionConfirmationDialog::DownloadDeletionConfirmationDialog(const QString& title, const QString& message,
                                                                       const QString& detail, const QString& note,
                                                                       const QList<Folder>& folders, QWidget* parent)
    : UxDialogPanel(parent)
{
    // The content brings its own margins.
    if (contentArea() && contentArea()->layout())
        contentArea()->layout()->setContentsMargins(0, 0, 0, 0);
    // Example: a 1920 px wide screen gives 448, and a 400 px screen gives 352 with a text width of
    // 304. Subtracting 48 matches the 24 px side margins set below.
    const int width = qMin(448, qMax(1, availableScreenSize().width() - 48));
    setFixedWidth(width);
    m_textWidth = qMax(1, width - 48);

    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 8, 24, 24);
    m_contentLayout->setSpacing(12);
    // This adds to the initial 32, which equals the 8 + 24 top and bottom margins. The detail
    // label is counted only when present.
    m_fixedContentHeight += addLabel(title, 4, m_contentLayout)->height();
    m_fixedContentHeight += addLabel(message, 2, m_contentLayout)->height();
    if (!detail.isEmpty())
        m_fixedContentHeight += addLabel(detail, 2, m_contentLayout)->height();

    m_listScroll = new UxScrollArea(m_content);
    m_listScroll->setSubtle(true);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list has a size computed here, and the area only scrolls it.
    m_listScroll->setWidgetResizable(false);
    // This minimum matches the 32 px that adjustToAvailableHeight requires before it keeps the
    // list in its own scroll area.
    m_listScroll->setMinimumHeight(32);
    m_list = new QWidget;
    auto* listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(16);
    const QString copyText = QCoreApplication::translate("ResourceCenterDownloadCenterView", "Copy path");
    for (int i = 0; i < folders.size(); ++i) {
        const QString nativePath = QDir::toNativeSeparators(folders.at(i).second);
        auto* block = new QWidget(m_list);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(4);
        auto* rowWidget = new QWidget(block);
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        auto* copy = new UxPushButton(rowWidget);
        // Each button gets a per-folder name, for example DownloadDeletionCopyPath0, so each one
        // can be found by name.
        copy->setObjectName(QStringLiteral("DownloadDeletionCopyPath%1").arg(i));
        copy->setButtonStyle(UxPushButton::IconOnlyStyle);
        copy->setSubtle(true);
        copy->setIcon(UxIcon::getFluentIcon(0xE8C8, 16, 16, 16));
        copy->setToolTip(copyText);
        copy->setAccessibleName(copyText);
        // The path is captured by value, so the button keeps working whatever happens to
        // `folders`.
        connect(copy, &QAbstractButton::clicked, this, [nativePath] { QApplication::clipboard()->setText(nativePath); });
        auto* name = new UxWrapLabel(rowWidget);
        name->setTextStyle(3);
        name->setTextFormat(Qt::PlainText);
        name->setText(folders.at(i).first);
        // Room is left for the button plus the row's 4 px spacing. Example: 304 text width and a
        // 32 px wide button give 268.
        const int nameWidth = qMax(1, m_textWidth - copy->sizeHint().width() - 4);
        name->setFixedSize(nameWidth, qMax(name->heightForWidth(nameWidth), QFontMetrics(name->font()).lineSpacing()));
        row->addWidget(name, 1);
        row->addWidget(copy, 0, Qt::AlignTop);
        const int rowHeight = qMax(name->height(), copy->sizeHint().height());
        rowWidget->setFixedSize(m_textWidth, rowHeight);
        blockLayout->addWidget(rowWidget);
        auto* path = new UxWrapLabel(block);
        path->setTextStyle(1);
        path->setTextFormat(Qt::PlainText);
        path->setText(nativePath);
        path->setFixedSize(m_textWidth,
                           qMax(path->heightForWidth(m_textWidth), QFontMetrics(path->font()).lineSpacing()));
        blockLayout->addWidget(path);
        // The block height is the row, plus the 4 px block spacing, plus the path label.
        const int blockHeight = rowHeight + 4 + path->height();
        block->setFixedSize(m_textWidth, blockHeight);
        listLayout->addWidget(block);
        m_listHeight += blockHeight;
    }
    // This adds the 16 px gaps between blocks: three folders add 32. qMax turns the -16 for an
    // empty list into 0.
    m_listHeight += qMax(0, 16 * (int(folders.size()) - 1));
    m_list->setFixedSize(m_textWidth, m_listHeight);
    m_listScroll->setWidget(m_list);
    m_contentLayout->addWidget(m_listScroll, 1);

    m_fixedContentHeight += addLabel(note, 1, m_contentLayout)->height();
    // One 12 px gap goes between each pair of layout items. With title, message, list and note
    // that is 3 gaps, or 36 px.
    m_fixedContentHeight += (m_contentLayout->count() - 1) * 12;
}

void DownloadDeletionConfirmationDialog::adjustToAvailableHeight()
{
    // This is an estimate of the height around the content. The deferred check in showEvent raises
    // it when the laid-out frame proves taller.
    m_chrome = getUxButtonMetrics(1).height + 57 + 24;
    // The maximum is the smaller of 640 and 80 % of the screen height: 1080 gives 640, 600 gives
    // 480. The limit stays at least one pixel above the chrome.
    const int maximum = qMin(640, int(availableScreenSize().height() * 0.8));
    const int limit = qMax(maximum, m_chrome + 1);
    const int fixed = m_chrome + m_fixedContentHeight;
    // Example: limit 480, chrome 120 and fixed content 350 give 470. Since 470 + 32 = 502 exceeds
    // 480, the fallback is used.
    if (limit < fixed + 32) {
        // Not even 32 px left for the list: the list joins the content and the whole content scrolls.
        const int at = m_contentLayout->indexOf(m_listScroll);
        // takeWidget keeps the list alive when the scroll area is deleted. The list takes the
        // scroll area's place in the content layout.
        m_listScroll->takeWidget();
        m_contentLayout->insertWidget(at, m_list);
        m_contentLayout->removeWidget(m_listScroll);
        delete m_listScroll;
        m_listScroll = nullptr;
        // The content gets its full height so the outer area scrolls all of it.
        m_content->setFixedSize(width(), m_listHeight + m_fixedContentHeight);
        auto* outer = new UxScrollArea;
        outer->setSubtle(true);
        outer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        outer->setWidgetResizable(false);
        outer->setMinimumHeight(1);
        outer->setWidget(m_content);
        setCentralWidget(outer);
        m_contentScrolls = true;
    } else {
        setCentralWidget(m_content);
    }
    applyHeight();
    // This flag lets the deferred check in showEvent act only after sizing has happened once.
    m_adjusted = true;
}

void DownloadDeletionConfirmationDialog::applyHeight()
{
    // The limits are recomputed from the current m_chrome so showEvent can call this again after
    // raising it.
    const int maximum = qMin(640, int(availableScreenSize().height() * 0.8));
    const int limit = qMax(maximum, m_chrome + 1);
    const int fixed = m_chrome + m_fixedContentHeight;
    if (m_contentScrolls)
        setFixedHeight(limit);
    else
        setFixedHeight(qMax(qMin(limit, qMax(fixed + 32, 221)), qMin(limit, fixed + m_listHeight)));
}

void DownloadDeletionConfirmationDialog::showEvent(QShowEvent* event)
{
    UxDialogPanel::showEvent(event);
    // The frame around the content is known once the window is laid out: grow by what it takes beyond
    // the library's usual chrome, so the list keeps the room it was given.
    QPointer<DownloadDeletionConfirmationDialog> guard(this);
    // The zero timer runs after the show has been processed. The guard skips the work if the
    // dialog was deleted in the meantime.
    QTimer::singleShot(0, this, [guard] {
        if (!guard || !guard->m_adjusted || !guard->getCentralWidget())
            return;
        const int chrome = guard->height() - guard->getCentralWidget()->height();
        // The chrome only ever grows, so applyHeight can enlarge the dialog but never shrinks it
        // below the estimate.
        if (chrome > guard->m_chrome) {
            guard->m_chrome = chrome;
            guard->applyHeight();
        }
    });
}

void presentDownloadStartupIssue(QWidget* parent, const TarsilonStartupIssue& issue)
{
    qCWarning(lcVespira).noquote() << "[DownloadStartup]" << issue.title << issue.text << issue.detailText;
    const QVariant answer = ZornaEventManager::sendSyncEvent(ZornaEventType::PresentStartupIssue, QVariant::fromValue(issue));
    // Only a true boolean answer counts as handled. No answer, or any other answer, falls through
    // to the dialog here.
    if (answer.type() == QVariant::Bool && answer.toBool())
        return;
    // If something deletes the dialog while it runs, the QPointer becomes null and the delete
    // below does nothing.
    QPointer<UxMessageDialog> dialog = new UxMessageDialog(issue.title, issue.text, issue.detailText, QMessageBox::Ok,
                                                           QMessageBox::NoButton, vespiraDialogParent(parent),
                                                           UxMessageSizeStandard);
    tarsilonExecDialog<UxMessageDialog>(*dialog);
    delete dialog.data();
}

#include "moc_DownloadCenterDialogs.cpp"
