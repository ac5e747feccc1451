/*
 * Builds the performance panel once, in the constructor: a header with a title and a checkable pin
 * button, then four cards whose rows come from the kRows table, all inside a scroll area. Each row
 * is stored in m_rows under its role. Value, visibility and accessor calls therefore work by role
 * lookup and ignore roles the table lacks. Values are elided or wrapped and coloured by a level.
 * Hiding rows hides any card left with none shown, then re-lays out the panel. Language changes
 * rewrite the titles and row names from the same table.
 */
#include "SystemPerformanceFlyout.h"

#include "SystemMonitorTexts.h"

#include <UxWidgets/UxScrollArea.h>

#include <UxWidgets/UxCard.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const char* const kContext = "TarsilonSystemMonitorText";

// One row of the panel: role keys m_rows and the visibility map, gridRow places it within its
// card, and multiLine gives it a wrapped two-line value.
struct RowSpec
{
    int role;
    int card;  // 0 real-time, 1 CPU, 2 memory, 3 GPU
    int gridRow;
    const char* label;
    bool multiLine;
};

// Drives both building and retranslation. Within a card each gridRow must differ, and a role must
// appear once, since m_rows.insert keeps only the last row for a repeated role.
const RowSpec kRows[] = {
    {0, 0, 0, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Frame Rate"), false},
    {1, 1, 0, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Model"), true},
    {4, 1, 1, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "System CPU"), false},
    {5, 1, 2, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Frequency"), false},
    {2, 1, 3, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Base Frequency"), false},
    {3, 1, 4, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Cores / Logical Processors"), false},
    {6, 1, 5, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process CPU"), false},
    {7, 2, 0, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "System Memory"), false},
    {8, 2, 1, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process Memory"), false},
    {9, 3, 0, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Device"), true},
    {10, 3, 1, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Usage"), false},
    {11, 3, 2, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Total GPU Memory"), false},
    {12, 3, 3, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Dedicated GPU"), false},
    {13, 3, 4, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Shared GPU"), false},
    {14, 3, 5, QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Current Process GPU"), false},
};

// Linear search of the table; an unknown role yields an empty label, which setLabelText then shows
// as N/A.
const char* labelOf(int role)
{
    for (const RowSpec& r : kRows) {
        if (r.role == role)
            return r.label;
    }
    return "";
}

// Not named tr: inside the panel's members that name would find QObject::tr and its class context.
QString monitorText(const char* text)
{
    // kContext matches the context given to every QT_TRANSLATE_NOOP here, so the marked strings
    // are looked up where they were extracted.
    return QCoreApplication::translate(kContext, text);
}

QGridLayout* rowGrid(QWidget* parent, int verticalSpacing)
{
    // Column 0 is held at NameWidth for the name and column 1 takes all extra width;
    // SetMinimumSize keeps the parent from shrinking below what the grid needs.
    auto* grid = new QGridLayout(parent);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(verticalSpacing);
    grid->setColumnMinimumWidth(0, SystemPerformanceFlyout::NameWidth);
    grid->setColumnStretch(1, 1);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    return grid;
}

// Asks for its content's whole size and scrolls it when the flyout is given less (a short window).
class CardScrollArea : public UxScrollArea
{
public:
    using UxScrollArea::UxScrollArea;
    // Reporting the content's own hint lets the flyout size itself to the whole card stack. The
    // minimum keeps only the content width and 120 pixels of height, so a short window shrinks the
    // area and it scrolls instead of clipping cards.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : UxScrollArea::sizeHint(); }
    QSize minimumSizeHint() const override
    {
        return QSize(widget() ? widget()->minimumSizeHint().width() : 0, 120);
    }
};
} // namespace

SystemPerformanceFlyout::SystemPerformanceFlyout(QWidget* anchor, bool lightDismiss, QWidget* parent)
    : UxFlyoutPanel(anchor, lightDismiss, parent)
{
    setPlacement(UxFlyout::Bottom);
    setBackgroundEffect(Translucent);
    addNonDismissWidget(anchor);
    buildContent();
}

SystemPerformanceFlyout::~SystemPerformanceFlyout()
{
    m_rows.clear();
}

void SystemPerformanceFlyout::buildContent()
{
    auto* content = new QWidget(this);
    // Inside the 24-pixel margins a row needs NameWidth 112 + spacing 8 + ValueWidth 248 = 368
    // pixels of the remaining 400.
    content->setFixedWidth(448);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    content->setAttribute(Qt::WA_TranslucentBackground);
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Lets the content grow in height as rows are shown, and shrink as they are hidden.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto* header = new QWidget(content);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(16);
    m_titleLabel = new UxLabel(header);
    m_titleLabel->setTextStyle(3);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pinButton = new UxPushButton(UxIcon::getFluentIcon(0xE718, 16, 16, 16), QString(), header);
    m_pinButton->setButtonStyle(UxPushButton::IconOnlyStyle);
    m_pinButton->setDensity(UxButtonDensityCompact);
    m_pinButton->setCheckable(true);
    m_pinButton->setSubtle(true);
    m_pinButton->setNeutralTheme(true);
    m_pinButton->setFixedSize(m_pinButton->sizeHint());
    // Toggling goes through onPinToggled, which keeps the checked state tied to the panel's
    // light-dismiss setting.
    connect(m_pinButton, &QAbstractButton::toggled, this, &SystemPerformanceFlyout::onPinToggled);
    headerLayout->addWidget(m_titleLabel);
    headerLayout->addStretch();
    headerLayout->addWidget(m_pinButton);
    header->setFixedHeight(32);
    layout->addWidget(header);

    // Icons and card pointers are indexed by the card numbers used in RowSpec: 0 real-time, 1 CPU,
    // 2 memory, 3 GPU.
    const QIcon icons[] = {UxIcon::getFluentIcon(0xF42F, 16, 16, 16), UxIcon::getUxIcon(0xEFC0, 16, 16, 16),
                           UxIcon::getUxIcon(0xEF98, 16, 16, 16), UxIcon::getUxIcon(0xEC04, 16, 16, 16)};
    UxCard** cards[] = {&m_realtimeCard, &m_cpuCard, &m_memoryCard, &m_gpuCard};
    for (int c = 0; c < 4; ++c) {
        QGridLayout* grid = nullptr;
        // Created without a parent. addCard gives it the row grid, the rows are added to it, and
        // only then is it handed to the card by setContentWidget.
        auto* cardContent = new QWidget;
        UxCard* card = addCard(icons[c], grid, cardContent);
        *cards[c] = card;
        // Each card scans the whole table, and gridRow rather than table order fixes the position:
        // Base Frequency is listed after Current Frequency yet sits at grid row 3 of the CPU card.
        for (const RowSpec& r : kRows) {
            if (r.card == c)
                addRow(r.role, r.gridRow, card, grid, r.multiLine);
        }
        card->setContentWidget(cardContent);
        layout->addWidget(card, 0, Qt::AlignTop);
    }
    auto* scroll = new CardScrollArea(this);
    scroll->setObjectName(QStringLiteral("SystemPerformanceFlyoutScroll"));
    scroll->setWidget(content);
    content->setAutoFillBackground(false);   // setWidget turned it on; the flyout's surface shows through
    setCentralWidget(scroll);
    // Needs the title label and all four cards to exist, so it runs only after they are built.
    retranslateUi();
}

UxCard* SystemPerformanceFlyout::addCard(const QIcon& icon, QGridLayout*& grid, QWidget* content)
{
    auto* card = new UxCard(icon, QString());
    card->setSubtleTitleStyle(true);
    card->setAllTitleDimmed(true);
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // grid is an out parameter: the caller receives the row grid built on content, with 4 pixels
    // between row widgets.
    grid = rowGrid(content, 4);
    return card;
}

int SystemPerformanceFlyout::twoLineHeight(const UxLabel* label) const
{
    // At least 32 pixels, otherwise two lines plus 4; a line spacing of 17 gives 38.
    return std::max(32, 2 * label->fontMetrics().lineSpacing() + 4);
}

void SystemPerformanceFlyout::addRow(int role, int gridRow, UxCard* card, QGridLayout* grid, bool multiLine)
{
    MetricRow row;
    row.card = card;
    // Parented to the card's content widget, the owner of grid, so the row exists before it is
    // placed in the grid.
    row.rowWidget = new QWidget(grid->parentWidget());
    // Holds only the name and value labels, with zero vertical spacing, inside the row's fixed
    // height.
    QGridLayout* inner = rowGrid(row.rowWidget, 0);
    row.rowWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    row.nameLabel = new UxLabel(row.rowWidget);
    row.nameLabel->setFixedWidth(NameWidth);
    row.valueLabel = new UxLabel(row.rowWidget);
    row.valueLabel->setTextStyle(3);
    row.valueLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row.valueLabel->setFixedWidth(ValueWidth);
    QPalette namePalette = row.nameLabel->palette();
    namePalette.setColor(QPalette::WindowText, UxTheme::getInstance()->getCurrentModeSystemColor(4));
    row.nameLabel->setPalette(namePalette);
    // Multi-line rows align to the top and wrap within a two-line height; single-line rows are 32
    // pixels high and vertically centred.
    if (multiLine) {
        row.nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row.valueLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row.valueLabel->setWordWrap(true);
        const int h = twoLineHeight(row.valueLabel);
        row.rowWidget->setFixedHeight(h);
        row.valueLabel->setFixedHeight(h);
    } else {
        row.rowWidget->setFixedHeight(32);
        row.nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row.valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.valueLabel->setFixedHeight(32);
    }
    row.multiLine = multiLine;
    setLabelText(row.nameLabel, monitorText(labelOf(role)), NameWidth, false);
    setLabelText(row.valueLabel, perfwatch::notAvailableText(), ValueWidth, multiLine);
    inner->addWidget(row.nameLabel, 0, 0);
    inner->addWidget(row.valueLabel, 0, 1);
    grid->addWidget(row.rowWidget, gridRow, 0, 1, 2);
    m_rows.insert(role, row);
    // Runs after the insert because setMetricValue finds the row in m_rows; each row starts as N/A
    // in the unknown colour until a value arrives.
    setMetricValue(role, perfwatch::notAvailableText(), -1);
}

void SystemPerformanceFlyout::setLabelText(UxLabel* label, const QString& input, int width, bool multiLine)
{
    const QString text = input.isEmpty() ? perfwatch::notAvailableText() : input;
    if (!multiLine) {
        // Single-line text is elided at the given width. The tooltip holds the full text only when
        // elision cut it, and is cleared otherwise so an old tooltip does not stay.
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
        label->setText(shown);
        label->setToolTip(shown != text ? text : QString());
        return;
    }
    label->setText(text);
    // The text is measured wrapped at ValueWidth with an effectively unlimited height. If it is
    // taller than the label's fixed two-line height, the full text goes to the tooltip.
    const QRect wrapped = label->fontMetrics().boundingRect(QRect(0, 0, ValueWidth, 100000), Qt::TextWordWrap, text);
    label->setToolTip(wrapped.height() > twoLineHeight(label) ? text : QString());
}

void SystemPerformanceFlyout::setMetricValue(int role, const QString& input, double level)
{
    const auto it = m_rows.constFind(role);
    // An unknown role, or a row without a value label, is ignored.
    if (it == m_rows.constEnd() || !it->valueLabel)
        return;
    const QString text = input.isEmpty() ? perfwatch::notAvailableText() : input;
    // N/A always uses the unknown colour whatever level was passed, e.g. an empty text with level
    // 95 is drawn as level -1.
    if (text == perfwatch::notAvailableText())
        level = -1;
    setLabelText(it->valueLabel, text, ValueWidth, it->multiLine);
    // Colour id by level: at most -2 gives 0, above -2 up to -1 gives 4, from 90 gives 69, from 70
    // gives 67, anything else 65. So 75 gives 67, 0 gives 65 and -1.5 gives 4.
    int colorId = 65;
    if (level <= -2)
        colorId = 0;
    else if (level <= -1)
        colorId = 4;
    else if (level >= 90)
        colorId = 69;
    else if (level >= 70)
        colorId = 67;
    QPalette p = it->valueLabel->palette();
    p.setColor(QPalette::WindowText, UxTheme::getInstance()->getCurrentModeSystemColor(colorId));
    it->valueLabel->setPalette(p);
    it->valueLabel->update();
}

void SystemPerformanceFlyout::setMetricVisibility(const QMap<int, bool>& visibility)
{
    // While set, retranslateUi skips refreshGeometry, so a retranslation that runs during this
    // loop does not re-lay out rows that are only partly updated.
    m_updatingVisibility = true;
    bool changed = false;
    for (auto it = visibility.constBegin(); it != visibility.constEnd(); ++it) {
        const auto row = m_rows.constFind(it.key());
        if (row == m_rows.constEnd() || !row->rowWidget)
            continue;
        // A hidden flag equal to the wanted visibility means a change. Unchanged rows are not
        // touched and emit nothing.
        if (row->rowWidget->isHidden() == it.value()) {
            row->rowWidget->setVisible(it.value());
            emit metricVisibilityChanged(it.key(), it.value());
            changed = true;
        }
    }
    m_updatingVisibility = false;
    // With no row changed, the card and geometry work is skipped entirely.
    if (!changed)
        return;
    // A card stays visible while at least one of its rows is not hidden. Its layout is invalidated
    // so its size is worked out again from the rows now shown.
    for (UxCard* card : {m_realtimeCard, m_cpuCard, m_memoryCard, m_gpuCard}) {
        bool any = false;
        for (const MetricRow& row : m_rows) {
            if (row.card == card && row.rowWidget && !row.rowWidget->isHidden())
                any = true;
        }
        card->setVisible(any);
        if (card->layout())
            card->layout()->invalidate();
        card->updateGeometry();
    }
    refreshGeometry();
}

bool SystemPerformanceFlyout::isMetricVisible(int role) const
{
    const auto row = m_rows.constFind(role);
    // An unknown role counts as not visible. isHidden is the row's own flag, so a shown row still
    // reads visible while the flyout is closed.
    return row != m_rows.constEnd() && row->rowWidget && !row->rowWidget->isHidden();
}

UxLabel* SystemPerformanceFlyout::valueLabel(int role) const
{
    // QMap::value returns a default MetricRow for an unknown role, so this and cardOf give null
    // there.
    return m_rows.value(role).valueLabel;
}

UxCard* SystemPerformanceFlyout::cardOf(int role) const
{
    return m_rows.value(role).card;
}

void SystemPerformanceFlyout::onPinToggled(bool checked)
{
    // Pinned means light dismiss is off, so nothing happens when the requested pin state already
    // matches.
    if (checked == !isLightDismissEnabled())
        return;
    setLightDismiss(!checked);
    {
        const QSignalBlocker block(m_pinButton);
        // Resets the check state to the actual light-dismiss state, with signals blocked so this
        // does not re-enter onPinToggled.
        m_pinButton->setChecked(!isLightDismissEnabled());
    }
    emit pinStateChanged(checked);
}

void SystemPerformanceFlyout::refreshGeometry()
{
    auto* scroll = qobject_cast<QScrollArea*>(getCentralWidget());
    if (QWidget* content = scroll ? scroll->widget() : nullptr) {
        // Activating the layout first makes adjustSize use the current rows, so the content takes
        // its new size before the scroll area and flyout update their geometry.
        if (content->layout())
            content->layout()->activate();
        content->adjustSize();
        scroll->updateGeometry();
    }
    updateGeometry();
    // The content is placed again only while shown; a hidden flyout picks up its size when it
    // opens.
    if (isVisible())
        refreshContentGeometry();
}

void SystemPerformanceFlyout::retranslateUi()
{
    m_titleLabel->setText(monitorText(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Performance & Monitoring")));
    m_realtimeCard->setTitle(monitorText(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Real-time Status")));
    m_cpuCard->setTitle(monitorText(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "CPU")));
    m_memoryCard->setTitle(monitorText(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "Memory")));
    m_gpuCard->setTitle(monitorText(QT_TRANSLATE_NOOP("TarsilonSystemMonitorText", "GPU")));
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        setLabelText(it->nameLabel, monitorText(labelOf(it.key())), NameWidth, false);
    // At construction the flag is false, so the first call also sizes the content.
    if (!m_updatingVisibility)
        refreshGeometry();
}

void SystemPerformanceFlyout::changeEvent(QEvent* event)
{
    UxFlyoutPanel::changeEvent(event);
    // Runs after the base class has handled the event, so the panel's names follow a language
    // switch.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

#include "moc_SystemPerformanceFlyout.cpp"
