#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxTheme.h>

#include <QScrollBar>

UxScrollArea::UxScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    applyTheme();
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, &UxScrollArea::applyTheme);
}

UxScrollArea::~UxScrollArea() = default;

void UxScrollArea::setSubtle(bool subtle)
{
    if (m_subtle == subtle)
        return;
    m_subtle = subtle;
    applyTheme();
}

bool UxScrollArea::getSubtle() const
{
    return m_subtle;
}

void UxScrollArea::applyTheme()
{
    UxTheme* t = UxTheme::getInstance();
    const QString thumb = t->getCurrentModeSystemColor(UxTheme::ScrollBarThumbColor).name(QColor::HexArgb);
    const QString track = m_subtle ? QStringLiteral("transparent")
                                   : t->getCurrentModeSystemColor(UxTheme::ScrollBarTrackColor).name(QColor::HexArgb);
    const int width = m_subtle ? 6 : 10;
    const QString sheet = QStringLiteral(
        "QScrollBar:vertical{background:%1;width:%3px;margin:0;border:none;}"
        "QScrollBar::handle:vertical{background:%2;border-radius:%4px;min-height:24px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}")
        .arg(track, thumb).arg(width).arg(width / 2);
    verticalScrollBar()->setStyleSheet(sheet);
}

#include "UxWidgets/moc_UxScrollArea.cpp"
