/*
 * Draws the file-name chip and its flyout. The chip shows the folder, a chevron and the file, each
 * middle-elided to a fixed width. Clicking it opens a flyout with the full path, wrapped to at
 * most three lines, and a link that opens the containing folder. The button rebuilds the flyout
 * content on every setPath and closes an open flyout when a name changed. A failure to open the
 * folder shows as one renewable warning notice, and the surrounding acrylic container reapplies
 * its style after each resize and each show.
 */
#include "FileNameOverlay.h"

#include "OverlayStyle.h"

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxHyperlinkButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxNotificationManager.h>
#include <os/DesktopOpener.h>

#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>
#include <QtMath>

namespace {
constexpr int ChevronGlyph = 0xE974;
constexpr int ChevronSize = 12;
} // namespace

QStringList fileNameDisplayLines(const QString& text, const QFont& font)
{
    // The path as it is, every character of it: joined, the lines give the path (but for the ellipsis of the
    // third). White space a line would wrap at begins the next line instead, where it shows.
    if (text.trimmed().isEmpty())
        return {};
    const QFontMetricsF metrics(font);
    const qreal width = FileNameOverlayButton::MaxPathWidth;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    QString rest = text;
    // Each pass lays out only the first line of what remains at MaxPathWidth, so a break prefers a
    // word boundary but may fall anywhere. At most two lines are cut, and the loop stops as soon
    // as the rest fits, so a short path is a single line with no layout run.
    while (lines.size() < 2 && metrics.horizontalAdvance(rest) > width) {
        QTextLayout layout(rest, font);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        // A zero-length line would never shrink rest, so at least one character is taken. An
        // invalid line takes everything that is left.
        const int length = line.isValid() ? qMax(1, line.textLength()) : rest.size();
        layout.endLayout();
        int kept = length;
        // Trailing white space is left to start the next line instead of being cut off. A line
        // made only of white space is kept whole so that each pass still advances. Example: a
        // break after "my " in "my folder/x" keeps "my" and starts the next line with " folder/x".
        while (kept > 0 && rest.at(kept - 1).isSpace())
            --kept;
        if (kept == 0)
            kept = length;
        lines << rest.left(kept);
        rest = rest.mid(kept);
    }
    if (!rest.isEmpty())
        lines << (lines.size() == 2 ? metrics.elidedText(rest, Qt::ElideMiddle, width) : rest);
    return lines;
}

FileNameOverlayButton::FileNameOverlayButton()
{
    setObjectName(QStringLiteral("FileNameOverlayButton"));
    setButtonStyle(UxPushButton::StandardStyle);
    setDensity(UxButtonDensityCompact);
    setSubtle(false);
    setIcon(QIcon());
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    // The height is fixed and the width comes from calculateSizeHint, which follows the elided
    // texts.
    setFixedHeight(getButtonMetrics().height);
    setDisplayMode(FlyoutMode);
    setFlyoutPlacement(FlyoutBottom);
    setFlyoutCloseButtonVisible(false);
    setFlyoutLightDismiss(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::ArrowCursor);
}

QString FileNameOverlayButton::folderText() const
{
    if (m_dirName.isEmpty())
        return QString();
    // Middle elision keeps both ends of the folder name. An empty folder yields no text, so
    // drawIconAndText and calculateSizeHint also leave out the chevron.
    return QFontMetrics(font()).elidedText(m_dirName, Qt::ElideMiddle, MaxFolderWidth);
}

QString FileNameOverlayButton::fileText() const
{
    return QFontMetrics(font()).elidedText(m_fileName, Qt::ElideMiddle, MaxFileWidth);
}

void FileNameOverlayButton::setPath(const QString& path, const QString& dirName, const QString& fileName)
{
    // Shown as given: white space at the ends of a name is part of it. Blank parts show nothing.
    const auto given = [](const QString& text) { return text.trimmed().isEmpty() ? QString() : text; };
    const QString p = given(path);
    const QString d = given(dirName);
    const QString f = given(fileName);
    // Only a changed name closes an open flyout. Sending the same path again rebuilds the content
    // but leaves the flyout open.
    if (p != m_path || d != m_dirName || f != m_fileName)
        closeFlyout();
    m_path = p;
    m_dirName = d;
    m_fileName = f;
    // The tool tip is cleared, because the full path is shown in the flyout instead.
    setToolTip(QString());
    setFlyoutContentWidget(buildFlyoutContent());
    updateGeometry();
    update();
}

QWidget* FileNameOverlayButton::buildFlyoutContent()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("FileNameFlyoutContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(4);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* label = new UxLabel(content);
    label->setObjectName(QStringLiteral("FileNamePathLabel"));
    label->setTextStyle(2);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(false);
    label->setMaximumWidth(MaxPathWidth);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without a full path, the text is built from the two names. Example: "scan" and "model.obj"
    // give "scan/model.obj".
    QString text = m_path;
    if (text.isEmpty())
        text = m_dirName.isEmpty() ? m_fileName : QStringLiteral("%1/%2").arg(m_dirName, m_fileName);
    QStringList lines = fileNameDisplayLines(text, label->font());
    // Each line is escaped before the lines are joined with <br/>, so markup characters in a name
    // show literally in the rich-text label.
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    // Runs of white space show as they are, as the names hold them.
    label->setText(QStringLiteral("<span style=\"white-space:pre\">%1</span>").arg(lines.join(QStringLiteral("<br/>"))));
    layout->addWidget(label);

    auto* link = new UxHyperlinkButton(content);
    link->setObjectName(QStringLiteral("FileNameOpenFolderLink"));
    link->setButtonStyle(UxHyperlinkButton::StandaloneStyle);
    link->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    link->setText(tr("Open Containing Folder"));
    connect(link, &QAbstractButton::clicked, this, &FileNameOverlayButton::openContainingFolder);
    layout->addWidget(link, 0, Qt::AlignLeft);
    // Kept so that changeEvent can relabel the link. A new link replaces it on each rebuild.
    m_openFolderLink = link;
    return content;
}

void FileNameOverlayButton::openContainingFolder()
{
    if (!m_path.isEmpty()) {
        const QFileInfo info(m_path);
        // A directory path is opened as it is; a file path opens its parent. For a relative path,
        // QFileInfo makes the parent absolute against the current directory.
        const QString folder = info.isDir() ? m_path : info.absolutePath();
        if (!folder.isEmpty())
            tarsilon::os::DesktopOpener::openLocalPath(folder, this, [this, folder](const auto& result) {
                if (!result.opened)
                    showOpenFolderFailure(folder, result.reason);
            });
    }
    closeFlyout();
}

void FileNameOverlayButton::showOpenFolderFailure(const QString& folder, const QString& reason)
{
    qWarning().noquote() << "[HudLayer] Cannot open folder" << folder << reason;
    MessageBarInfo info;
    info.title = tr("Cannot Open Folder");
    // The reason goes only to the log, while the notice always names the folder with native
    // separators.
    info.text = tr("No program for opening folders is set up on this computer. The folder is %1.")
                    .arg(QDir::toNativeSeparators(folder));
    info.type = UxNotificationWarning;
    info.displayTime = OpenFolderNoticeMs;
    info.maxTextLines = 0; // as many lines as the folder's path takes: it shows whole, however deep
    // One notice for the link, renewed when it fails again.
    UxNotificationManager::getInstance()->upsertNotification(QStringLiteral("HudLayer.openContainingFolder"), info,
                                                             UxNotificationManager::UpdateInPlace);
}

void FileNameOverlayButton::drawIconAndText(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setPen(getCurrentTextColor());
    const UxButtonMetrics m = getButtonMetrics();
    const QString folder = folderText();
    const QString file = fileText();
    const QFontMetricsF metrics(painter.font());
    // The content rect given by the base class already starts at the horizontal text inset.
    qreal x = rect.left();
    if (!folder.isEmpty()) {
        // The folder text gets a rect exactly as wide as itself. The chevron then takes the
        // spacing plus its own size, which matches what calculateSizeHint adds.
        const qreal w = metrics.horizontalAdvance(folder);
        UxFluentDraw::drawControlText(&painter, QRectF(x, rect.top(), w, rect.height()), folder,
                                      Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine);
        x += w;
        const QRectF chevron(x, rect.top(), m.spacing + ChevronSize, rect.height());
        UxIcon::drawFluentIcon(&painter, chevron, ChevronGlyph, ChevronSize, Qt::AlignCenter, 0);
        x += chevron.width();
    }
    UxFluentDraw::drawControlText(&painter, QRectF(x, rect.top(), metrics.horizontalAdvance(file), rect.height()),
                                  file, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    painter.restore();
}

QSize FileNameOverlayButton::calculateSizeHint() const
{
    const UxButtonMetrics m = getButtonMetrics();
    const QFontMetricsF metrics(font());
    // Example: a file text 80 wide, padding 8, a folder 50 wide and spacing 4 give 80 + 16 + 50 +
    // 4 + 12 = 162, rounded up by qCeil.
    qreal width = metrics.horizontalAdvance(fileText()) + 2 * m.horizontalPadding;
    const QString folder = folderText();
    if (!folder.isEmpty())
        width += metrics.horizontalAdvance(folder) + m.spacing + ChevronSize;
    return QSize(qCeil(width), m.height);
}

void FileNameOverlayButton::changeEvent(QEvent* event)
{
    UxHintButton::changeEvent(event);
    // The link exists only after setPath has built the flyout content, hence the check.
    if (event->type() == QEvent::LanguageChange && m_openFolderLink)
        m_openFolderLink->setText(tr("Open Containing Folder"));
}

FileNameOverlay::FileNameOverlay()
{
    setObjectName(QStringLiteral("FileNameOverlay"));
    setContentsMargins(0, 0, 0, 0);
    // The container and its content share the overlay style's button height, so the row cannot
    // grow taller than the chip.
    const int height = overlayButtonHeight();
    setFixedHeight(height);
    auto* content = new QWidget;
    content->setFixedHeight(height);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_button = new FileNameOverlayButton;
    row->addWidget(m_button);
    setContentWidget(content);
    // Starts hidden; FileNameController shows it once a load has given a file name.
    setVisible(false);
}

void FileNameOverlay::setPath(const QString& path, const QString& dirName, const QString& fileName)
{
    m_button->setPath(path, dirName, fileName);
    // The button's size hint follows the names, so the button is resized first, then the
    // container, and only then is the acrylic style reapplied.
    m_button->adjustSize();
    adjustSize();
    applyOverlayAcrylicStyle(this);
}

void FileNameOverlay::showEvent(QShowEvent* event)
{
    UxAcrylicContainer::showEvent(event);
    // The base class handles the show first, and then the acrylic style is applied again.
    applyOverlayAcrylicStyle(this);
}

#include "moc_FileNameOverlay.cpp"
