/*
 * Drop target panel showing an icon, a prompt and two links that open file or folder pickers.
 * Drags are handled on the panel itself or, through an event filter, on another widget set with
 * setEventTarget; both routes run the same drag handlers. Dropped and browsed paths all end in
 * submitFiles, which splits them by the accepted suffixes and emits filesDropped and
 * filesRejected. The frame is painted dashed, and switches to an accent highlight with an optional
 * corner glyph while a drag hovers in feedback mode 1.
 */
#include <UxWidgets/UxDropFileArea.h>

#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxIconLabel.h>
#include <UxWidgets/UxTheme.h>

#include <os/FileNames.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Collects the local paths of the dragged URLs, skipping any URL for which FileNames::localFile
// gives an empty path; data without URLs gives an empty list.
QStringList localPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        const QString path = tarsilon::os::FileNames::localFile(url);
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}
} // namespace

UxDropFileArea::UxDropFileArea(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // Stretches above and below keep the icon, prompt and links centred vertically.
    layout->addStretch(1);
    m_icon = new UxIconLabel(this);
    m_icon->setIconSize(QSize(32, 32));
    m_icon->setFixedSize(32, 32);
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    m_prompt = new QLabel(this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setAlignment(Qt::AlignCenter);
    m_prompt->setWordWrap(true);
    layout->addWidget(m_prompt);
    auto* links = new QHBoxLayout;
    links->setSpacing(16);
    links->addStretch(1);
    m_browseFiles = new UxHyperlinkButton(this);
    m_browseFiles->setObjectName(QStringLiteral("UxDropFileAreaBrowseFilesButton"));
    m_browseFolder = new UxHyperlinkButton(this);
    m_browseFolder->setObjectName(QStringLiteral("UxDropFileAreaBrowseFolderButton"));
    links->addWidget(m_browseFiles);
    links->addWidget(m_browseFolder);
    links->addStretch(1);
    layout->addLayout(links);
    layout->addStretch(1);
    connect(m_browseFiles, &QAbstractButton::clicked, this, &UxDropFileArea::browseFiles);
    connect(m_browseFolder, &QAbstractButton::clicked, this, &UxDropFileArea::browseFolder);
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] {
        QPalette pal = m_prompt->palette();
        pal.setColor(QPalette::WindowText, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
        m_prompt->setPalette(pal);
        update();
    });
    // Emitting the shared signal runs the lambda above at once to set the first prompt colour;
    // every other receiver of themeChanged is notified too.
    emit UxTheme::getInstance()->themeChanged();
    retranslate();
}

UxDropFileArea::~UxDropFileArea() = default;

void UxDropFileArea::setAcceptedSuffixes(const QStringList& suffixes)
{
    m_suffixes.clear();
    // Normalises each entry: " .TXT" becomes "txt", "..gz" becomes "gz", and an entry of only dots
    // or spaces is dropped. An empty list accepts every file.
    for (QString suffix : suffixes) {
        suffix = suffix.trimmed();
        while (suffix.startsWith(QLatin1Char('.')))
            suffix.remove(0, 1);
        if (!suffix.isEmpty())
            m_suffixes.append(suffix.toLower());
    }
}

QStringList UxDropFileArea::getAcceptedSuffixes() const { return m_suffixes; }

void UxDropFileArea::setDisplayScale(int scale)
{
    // Values below 1 become 1; a scale of 2 or more selects the larger prompt font and the larger
    // overlay glyph.
    m_displayScale = scale < 1 ? 1 : scale;
    QFont font = m_prompt->font();
    font.setPixelSize(m_displayScale >= 2 ? 16 : 13);
    m_prompt->setFont(font);
    updateGeometry();
}

int UxDropFileArea::getDisplayScale() const { return m_displayScale; }
void UxDropFileArea::setDragFeedbackMode(int mode) { m_dragFeedbackMode = mode; }
int UxDropFileArea::getDragFeedbackMode() const { return m_dragFeedbackMode; }

void UxDropFileArea::setEventTarget(QWidget* target)
{
    if (m_eventTarget)
        m_eventTarget->removeEventFilter(this);
    // The panel itself counts as no target, since its own drag handlers already run; the previous
    // target loses the filter but keeps its accept-drops setting.
    m_eventTarget = target == this ? nullptr : target;
    if (m_eventTarget) {
        m_eventTarget->setAcceptDrops(true);
        m_eventTarget->installEventFilter(this);
    }
}

QWidget* UxDropFileArea::getEventTarget() const { return m_eventTarget; }
void UxDropFileArea::setIcon(const QIcon& icon) { m_icon->setIcon(icon); }

void UxDropFileArea::setInlineIconSize(int size)
{
    // Sizes under 8 px are raised to 8.
    size = qMax(8, size);
    m_icon->setIconSize(QSize(size, size));
    m_icon->setFixedSize(size, size);
}

void UxDropFileArea::setOverlayFluentIcon(int glyph)
{
    // A glyph of 0 draws no overlay, because paintEvent checks it before drawing.
    m_overlayGlyph = glyph;
    update();
}

void UxDropFileArea::setBrowseFileDialogDirectory(const QString& directory) { m_fileDirectory = directory; }
QString UxDropFileArea::getBrowseFileDialogDirectory() const { return m_fileDirectory; }
void UxDropFileArea::setBrowseFolderDialogDirectory(const QString& directory) { m_folderDirectory = directory; }
QString UxDropFileArea::getBrowseFolderDialogDirectory() const { return m_folderDirectory; }
void UxDropFileArea::setBrowseFileFilter(const QString& filter) { m_fileFilter = filter; }

void UxDropFileArea::requestDefaultFocus()
{
    // isVisibleTo checks visibility relative to this panel, so the link can take focus before the
    // panel is shown.
    if (m_browseFiles->isVisibleTo(this) && m_browseFiles->isEnabled())
        m_browseFiles->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void UxDropFileArea::submitFiles(const QStringList& paths, int zone)
{
    QStringList accepted;
    QStringList rejected;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Folders are accepted whatever the suffixes, and the suffix check ignores case. Example:
        // with suffixes {"png"}, paths a.PNG, b.txt and a folder give accepted a.PNG and the
        // folder, and rejected b.txt.
        if (m_suffixes.isEmpty() || info.isDir() || m_suffixes.contains(info.suffix().toLower()))
            accepted.append(path);
        else
            rejected.append(path);
    }
    // Each signal is skipped when its list is empty, so one submission may emit one, both or
    // neither.
    if (!accepted.isEmpty())
        emit filesDropped(accepted, zone);
    if (!rejected.isEmpty())
        emit filesRejected(rejected);
}

void UxDropFileArea::retranslate()
{
    m_prompt->setText(QCoreApplication::translate("UxDropFileArea", "Drop files here to open them"));
    m_browseFiles->setText(QCoreApplication::translate("UxDropFileArea", "Browse files"));
    m_browseFolder->setText(QCoreApplication::translate("UxDropFileArea", "Browse folder"));
}

void UxDropFileArea::browseFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QCoreApplication::translate("UxDropFileArea", "Open Files"), m_fileDirectory, m_fileFilter);
    // An empty list means the picker was cancelled; the zone comes from the default argument of
    // submitFiles.
    if (!files.isEmpty())
        submitFiles(files);
}

void UxDropFileArea::browseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QCoreApplication::translate("UxDropFileArea", "Open Folder"), m_folderDirectory);
    if (!folder.isEmpty())
        submitFiles({folder});
}

void UxDropFileArea::setDragHover(bool hover)
{
    // Skips the repaint when the state does not change.
    if (m_dragHover == hover)
        return;
    m_dragHover = hover;
    update();
}

void UxDropFileArea::dragEnterEvent(QDragEnterEvent* event)
{
    // Ignoring a drag without local paths tells the system the drop is not possible here.
    if (localPaths(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    // Only feedback mode 1 turns the highlight on; other modes accept the drag without it.
    setDragHover(m_dragFeedbackMode == 1);
}

void UxDropFileArea::dragMoveEvent(QDragMoveEvent* event)
{
    if (localPaths(event->mimeData()).isEmpty())
        return event->ignore();
    event->acceptProposedAction();
}

void UxDropFileArea::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragHover(false);
    QWidget::dragLeaveEvent(event);
}

void UxDropFileArea::dropEvent(QDropEvent* event)
{
    // The highlight is cleared first, so it goes away even when the drop is ignored.
    setDragHover(false);
    const QStringList paths = localPaths(event->mimeData());
    if (paths.isEmpty())
        return event->ignore();
    event->acceptProposedAction();
    submitFiles(paths);
}

bool UxDropFileArea::eventFilter(QObject* watched, QEvent* event)
{
    // Forwarding happens only while this panel is visible. The target's events go to this panel's
    // handlers, which read only the mime data, not the position.
    if (watched == m_eventTarget && isVisible()) {
        switch (event->type()) {
        // Returning whether the event was accepted lets an ignored drag go on to the target's own
        // handling.
        case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); return event->isAccepted();
        case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); return event->isAccepted();
        // Leave is always consumed once the highlight is cleared.
        case QEvent::DragLeave: dragLeaveEvent(static_cast<QDragLeaveEvent*>(event)); return true;
        case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); return event->isAccepted();
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UxDropFileArea::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void UxDropFileArea::paintEvent(QPaintEvent*)
{
    const UxTheme* theme = UxTheme::getInstance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QColor accent = theme->getCurrentModeSystemColor(UxTheme::AccentRestColor);
    QColor fill = theme->isDarkMode() ? QColor(255, 255, 255, 8) : QColor(0, 0, 0, 6);
    QColor border = theme->isDarkMode() ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 60);
    if (m_dragHover) {
        // While hovering, the fill becomes a faint accent tint and the border turns accent and 2
        // px wide.
        fill = UxTheme::adjustTransparency(accent, 12);
        border = accent;
    }
    QPen pen(border, m_dragHover ? 2 : 1, Qt::DashLine);
    // Dashes of 6 units with gaps of 4, measured in pen widths.
    pen.setDashPattern({6, 4});
    painter.setPen(pen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 8, 8);
    if (m_dragHover && m_overlayGlyph) {
        const int size = m_displayScale >= 2 ? 40 : 28;
        painter.setPen(accent);
        // The glyph sits in the top-right corner, 12 px in from the frame, 40 px wide at scale 2
        // or more and 28 px otherwise.
        UxIcon::drawFluentIcon(&painter, QRectF(box.right() - size - 12, box.top() + 12, size, size), m_overlayGlyph,
                               size);
    }
}

#include "UxWidgets/moc_UxDropFileArea.cpp"
