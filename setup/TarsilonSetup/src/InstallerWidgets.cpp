/*
 * Provides the shared parts the installer pages are built from. These are a scrolling page body
 * whose canvas is never shorter than its viewport, and a collapsible details section that keeps
 * its open state in a property of the wizard. There is also a read-only path view that fits its
 * height to its text, a themed warning badge, and a helper that moves layout margins so dependent
 * rows line up under check-box text. The InstallerUi functions create zero-margin layouts and add
 * caption, bullet and change-list rows whose labels are parented to the given widget. Layout work
 * is put off to a zero-delay timer, so a burst of events leads to one pass.
 */
#include <TarsilonSetup/InstallerWidgets.h>

#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxWrapLabel.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxTheme.h>

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
// Uses the same InstallerWizard translation context as the wizard's tx, so the details toggle's
// texts come from the same catalog.
QString wizardText(const char* source)
{
    return QCoreApplication::translate("InstallerWizard", source);
}
} // namespace

// Page body.

InstallerPageBody::InstallerPageBody(QWidget* wizard)
    : QWidget(wizard)
{
    // The scroll area is a direct child of the body and fills it through the body's own layout,
    // added below.
    m_scrollArea = new UxScrollArea(this);
    m_scrollArea->setSubtle(true);
    m_scrollArea->setWidgetResizable(true);
    // With widgetResizable on and no horizontal scroll bar, the canvas always takes the viewport's
    // width, and only vertical scrolling remains.
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The canvas is created without a parent; setWidget below gives it to the scroll area.
    m_canvas = new QWidget;
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_content = new QWidget(m_canvas);
    m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m_canvasLayout = new QVBoxLayout(m_canvas);
    m_canvasLayout->setContentsMargins(0, 0, 12, 0);
    m_canvasLayout->setSpacing(0);
    m_canvasLayout->addWidget(m_content);
    // When the canvas is taller than the content, the trailing stretch takes the spare height, so
    // the content stays at the top; setFillHeight swaps the two stretch factors.
    m_canvasLayout->addStretch(1);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(12);
    m_scrollArea->setWidget(m_canvas);
    auto* own = new QVBoxLayout(this);
    own->setContentsMargins(0, 0, 0, 0);
    own->setSpacing(0);
    own->addWidget(m_scrollArea);
    // The viewport's resizes, and the layout requests, shows and hides of the canvas and the
    // content, all lead to scheduleRefresh in eventFilter.
    m_scrollArea->viewport()->installEventFilter(this);
    m_canvas->installEventFilter(this);
    m_content->installEventFilter(this);
    // The first pass runs once the event loop turns, after the body has its first size.
    scheduleRefresh();
}

InstallerPageBody::~InstallerPageBody() = default;

bool InstallerPageBody::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A viewport resize changes the lower bound of the canvas height. A layout request or a show
    // or hide of the canvas or content changes what the content needs.
    if ((watched == m_scrollArea->viewport() && type == QEvent::Resize)
        || ((watched == m_canvas || watched == m_content)
            && (type == QEvent::LayoutRequest || type == QEvent::Show || type == QEvent::Hide)))
        scheduleRefresh();
    // Events are only observed, never consumed, so the watched widgets still handle them.
    return QWidget::eventFilter(watched, event);
}

void InstallerPageBody::scheduleRefresh()
{
    // Any number of requests before the timer fires collapse into one syncCanvasHeight call.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // The timer is bound to this body, so the lambda does not run if the body is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before syncing, so a layout request caused by setMinimumHeight can
        // schedule one more pass.
        m_refreshPending = false;
        syncCanvasHeight();
    });
}

void InstallerPageBody::syncCanvasHeight()
{
    // At least the viewport's height, and never less than the content needs: an explicit minimum replaces the
    // layout's own, so a page taller than the viewport would otherwise be squeezed instead of scrolled.
    const int height = qMax(qMax(0, m_scrollArea->viewport()->height()), m_canvasLayout->minimumSize().height());
    // The comparison skips a redundant setMinimumHeight. For example, a viewport of 400 and
    // content needing 650 give a minimum of 650, which scrolls by 250. Content needing 200 gives
    // 400, and the stretch fills the extra 200.
    if (m_canvas->minimumHeight() != height)
        m_canvas->setMinimumHeight(height);
}

// With fill on, the content expands and gets all the stretch, so it fills at least the viewport's
// height. With fill off, the content keeps its minimum height at the top.
void InstallerPageBody::setFillHeight(bool fill)
{
    // Repeating the current setting changes nothing and schedules no refresh.
    if (m_fillHeight == fill)
        return;
    m_fillHeight = fill;
    m_content->setSizePolicy(QSizePolicy::Expanding, fill ? QSizePolicy::Expanding : QSizePolicy::Minimum);
    m_canvasLayout->setStretch(0, fill ? 1 : 0);
    m_canvasLayout->setStretch(1, fill ? 0 : 1);
    scheduleRefresh();
}

// Details section.

InstallerDetails::InstallerDetails(const QString& title, QWidget* content, QWidget* wizard, const char* propertyName,
                                   QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_content(content)
    , m_wizard(wizard)
    , m_property(propertyName)
{
    // The section's object name is the same as the wizard property that stores its open state.
    setObjectName(QString::fromLatin1(m_property));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_toggle = new UxPushButton(this);
    m_toggle->setCheckable(true);
    m_toggle->setSubtle(true);
    // A null wizard, or a property that was never set, gives false, so the section starts closed.
    m_toggle->setChecked(wizard && wizard->property(m_property.constData()).toBool());
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    if (content) {
        layout->addWidget(content);
        // The content's visibility follows the toggle from the start, not only after the first
        // click.
        content->setVisible(m_toggle->isChecked());
    }
    // Each toggle writes the state back to the wizard property. A section rebuilt later with the
    // same property then opens the same way. startBackend clears several such properties, so a new
    // run starts with them closed.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool open) {
        if (m_wizard)
            m_wizard->setProperty(m_property.constData(), open);
        if (m_content)
            m_content->setVisible(open);
        // The label switches between its Show and Hide forms to match the new state.
        retranslate();
    });
    retranslate();
}

InstallerDetails::~InstallerDetails() = default;

void InstallerDetails::retranslate()
{
    // The title is put into the translated pattern after translation, so it stays as given.
    m_toggle->setText((m_toggle->isChecked() ? wizardText("Hide %1") : wizardText("Show %1")).arg(m_title));
}

void InstallerDetails::changeEvent(QEvent* event)
{
    // The base handler runs first; a language change then rebuilds the toggle text in the new
    // language.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Path view.

InstallerFilePathView::InstallerFilePathView(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A long path with no spaces can still break in the middle of a segment instead of running off
    // the edge.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // No scroll bars are needed, because the height is fitted to the document below.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    applyPathViewPalette(this);
    // The theme connection uses this view as its context, so it ends when the view is destroyed.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, [this] { applyPathViewPalette(this); });
    document()->setDocumentMargin(16);
    // Rounding the document height up keeps the last line from being clipped. For example, a
    // document height of 57.3 gives a fixed height of 58.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF& size) { setFixedHeight(int(std::ceil(size.height()))); });
}

InstallerFilePathView::~InstallerFilePathView() = default;

// Puts a path into the view in the system fixed-width font, with the part after the last separator
// in bold.
void InstallerFilePathView::setFilePathHtml(QTextEdit* view, const QString& path)
{
    if (!view)
        return;
    // The split is one past the last slash or backslash, whichever comes later. For
    // "C:\Apps\app.exe" the last backslash is at 7, so split is 8: "C:\Apps\" is plain and
    // "app.exe" is bold. With no separator, split is 0 and the whole path is bold.
    const int split = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // Each part is HTML-escaped, so characters such as & or < in folder names show as written.
    // pre-wrap keeps runs of spaces.
    view->setHtml(QStringLiteral("<span style=\"font-family: '%1'; white-space: pre-wrap;\">%2<b>%3</b></span>")
                      .arg(family.toHtmlEscaped(), path.left(split).toHtmlEscaped(), path.mid(split).toHtmlEscaped()));
}

void InstallerFilePathView::applyPathViewPalette(QTextEdit* view)
{
    if (!view)
        return;
    const UxTheme* theme = UxTheme::getInstance();
    QPalette pal = view->palette();
    // The same colors are set for all three color groups, so the view looks the same when the
    // window is inactive or the view is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, theme->getCurrentModeSystemColor(UxTheme::ViewBackGroundRestColor));
        pal.setColor(group, QPalette::Text, theme->getCurrentModeSystemColor(UxTheme::TextNormalRestColor));
    }
    view->setPalette(pal);
}

void InstallerFilePathView::wheelEvent(QWheelEvent* event)
{
    // The ignored wheel event goes on to the parent, so the enclosing page scrolls instead of this
    // view, which has no scroll bars.
    event->ignore();
}

// Warning badge.

InstallerInlineWarningBadge::InstallerInlineWarningBadge(QWidget* parent)
    : QWidget(parent)
{
    // Theme changes only trigger a repaint, because paintEvent reads the theme colors each time it
    // draws.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
}

InstallerInlineWarningBadge::~InstallerInlineWarningBadge() = default;

void InstallerInlineWarningBadge::paintEvent(QPaintEvent*)
{
    const UxTheme* theme = UxTheme::getInstance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // The circle fills the whole widget rectangle in the warning color, and the glyph is drawn
    // centred over it in the accent-background text color.
    UxFluentDraw::drawFluentCircle(&painter, QRectF(rect()), theme->getCurrentModeSystemColor(UxTheme::FunctionWarningBadgeColor));
    painter.setPen(theme->getCurrentModeSystemColor(UxTheme::TextBackGroundAccentRestColor));
    UxIcon::drawFluentIcon(&painter, QRectF(rect()), 0xEDB1, 12, Qt::AlignCenter, 0);
}

namespace InstallerUi {

// Selection alignment.

SelectionAlignment::SelectionAlignment(QWidget* root, QCheckBox* anchor, QWidget* dependent, QCheckBox* nested,
                                       QWidget* nestedDependent, QLayout* dependentLayout, QLayout* nestedLayout,
                                       QLayout* nestedDependentLayout)
    : QObject(root)
    , m_root(root)
    , m_anchor(anchor)
    , m_dependent(dependent)
    , m_nested(nested)
    , m_nestedDependent(nestedDependent)
    , m_dependentLayout(dependentLayout)
    , m_nestedLayout(nestedLayout)
    , m_nestedDependentLayout(nestedDependentLayout)
{
    // The alignment object is a child of root, so it is deleted with root.
    setObjectName(QStringLiteral("installer_selection_alignment"));
    // Filters go on every widget given that is not null; any of them moving or restyling can
    // change the positions compared in apply.
    for (QWidget* w : {root, static_cast<QWidget*>(anchor), dependent, static_cast<QWidget*>(nested), nestedDependent}) {
        if (w)
            w->installEventFilter(this);
    }
    // Checking or unchecking a box can change its indicator and label rectangles, so both boxes
    // reschedule.
    for (QCheckBox* box : {anchor, nested}) {
        if (box)
            connect(box, &QCheckBox::stateChanged, this, &SelectionAlignment::schedule);
    }
    schedule();
}

SelectionAlignment::~SelectionAlignment() = default;

// Returns the base result for every event, so the watched widgets still receive them.
bool SelectionAlignment::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Polish:
    case QEvent::LayoutRequest:
    case QEvent::LayoutDirectionChange:
    case QEvent::FontChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
    case QEvent::DynamicPropertyChange:
    case QEvent::ContentsRectChange:
    case QEvent::ScreenChangeInternal:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The flag stays set while apply runs, so schedule calls made during apply are dropped. Events
// posted by its margin changes arrive later and can start another pass.
void SelectionAlignment::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        apply();
        m_pending = false;
    });
}

// Returns the indicator rectangle first and the label-contents rectangle second, both in the box's
// own coordinates. A null box gives two empty rectangles.
QPair<QRect, QRect> SelectionAlignment::checkBoxRects(const QCheckBox* box)
{
    if (!box)
        return {};
    // The option copies what the box paints with: text, icon, check state and pressed state. This
    // way the style reports the same rectangles the box draws.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    option.state |= box->checkState() == Qt::Checked ? QStyle::State_On
                    : box->checkState() == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                 : QStyle::State_Off;
    if (box->isDown())
        option.state |= QStyle::State_Sunken;
    const QStyle* style = box->style();
    return {style->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box),
            style->subElementRect(QStyle::SE_CheckBoxContents, &option, box)};
}

// Adds delta to the left margin, with a floor of 0. For example, a margin of 10 with delta -4
// becomes 6. A margin of 0 with delta -6 stays 0, and the layout is left untouched.
void SelectionAlignment::shiftLayoutLeftMargin(QLayout* layout, int delta)
{
    if (!layout || delta == 0)
        return;
    QMargins margins = layout->contentsMargins();
    const int left = qMax(0, margins.left() + delta);
    if (left == margins.left())
        return;
    margins.setLeft(left);
    layout->setContentsMargins(margins);
}

void SelectionAlignment::apply()
{
    // Nothing is aligned unless every required widget and layout is given; the nested dependent
    // and its layout are optional.
    if (!m_root || !m_anchor || !m_dependent || !m_nested || !m_dependentLayout || !m_nestedLayout)
        return;
    // All positions are mapped into root coordinates, so each widget must be inside root, and root
    // must have a layout to activate.
    if (!m_root->isAncestorOf(m_anchor) || !m_root->isAncestorOf(m_dependent) || !m_root->isAncestorOf(m_nested)
        || (m_nestedDependent && !m_root->isAncestorOf(m_nestedDependent)) || !m_root->layout())
        return;
    // Activating root's layout first puts pending geometry into the widget positions read below.
    m_root->layout()->activate();
    // A hidden widget that does not keep its size has no position worth aligning to.
    const auto keepsSize = [](const QWidget* w) { return !w->isHidden() || w->sizePolicy().retainSizeWhenHidden(); };
    // a is where the anchor's label text starts in root coordinates. For example, a = 28 and
    // dependent at 20 add 8 to the dependent layout's left margin.
    const int a = m_anchor->mapTo(m_root, checkBoxRects(m_anchor).second.topLeft()).x();
    const int d = m_dependent->mapTo(m_root, QPoint(0, 0)).x();
    const QPair<QRect, QRect> nestedRects = checkBoxRects(m_nested);
    const int n = m_nested->mapTo(m_root, nestedRects.first.topLeft()).x();
    const int t = m_nested->mapTo(m_root, nestedRects.second.topLeft()).x();
    const int e = m_nestedDependent ? m_nestedDependent->mapTo(m_root, QPoint(0, 0)).x() : 0;
    // Without a visible anchor there is nothing to align to, so no margin changes.
    if (!keepsSize(m_anchor))
        return;
    if (keepsSize(m_dependent))
        shiftLayoutLeftMargin(m_dependentLayout, a - d);
    if (!keepsSize(m_nested))
        return;
    // The nested box's indicator is aligned to the anchor's text, so it sits one level in.
    shiftLayoutLeftMargin(m_nestedLayout, a - n);
    if (m_nestedDependent && m_nestedDependentLayout) {
        if (!keepsSize(m_nestedDependent))
            return;
        // The nested dependent is aligned to the nested box's own text, one level further in.
        shiftLayoutLeftMargin(m_nestedDependentLayout, t - e);
    }
}

// Layouts and rows.

QVBoxLayout* makeVerticalLayout(QWidget* parent, int spacing)
{
    auto* layout = new QVBoxLayout(parent);
    // Every layout made here has zero margins and the object name installer_layout.
    layout->setObjectName(QStringLiteral("installer_layout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* makeHorizontalLayout(QWidget* parent, int spacing)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setObjectName(QStringLiteral("installer_layout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QGridLayout* makeGridLayout(QWidget* parent)
{
    auto* layout = new QGridLayout(parent);
    layout->setObjectName(QStringLiteral("installer_layout"));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Column 1 takes the spare width, so captions in column 0 stay narrow and text in column 1 can
    // wrap.
    layout->setColumnStretch(1, 1);
    return layout;
}

void applySupportingStyle(UxLabel* label)
{
    if (!label)
        return;
    label->setTextStyle(1);
    // The color is the theme's normal text color at 78% of its alpha. For example, a fully opaque
    // color becomes alpha 0.78.
    const auto recolor = [label] {
        QColor color = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalRestColor);
        color.setAlphaF(color.alphaF() * 0.78);
        label->setTextColor(color);
    };
    recolor();
    // The property marks a label that is already connected, so calling this again recolors it
    // without adding a second theme connection. The connection's context is the label, so it ends
    // with the label.
    if (!label->property("installer_supporting_style").toBool()) {
        label->setProperty("installer_supporting_style", true);
        QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, label, recolor);
    }
}

void addCountItem(QBoxLayout* layout, const QString& caption, const QString& value, const QColor& color,
                  QWidget* parent)
{
    if (!layout)
        return;
    // The row has no parent until addLayout puts it into the given layout.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* captionLabel = new UxLabel(caption, parent);
    auto* valueLabel = new UxLabel(value, parent);
    valueLabel->setTextStyle(3);
    valueLabel->setTextColor(color);
    row->addWidget(captionLabel);
    row->addWidget(valueLabel);
    layout->addLayout(row);
}

void addGridRow(QGridLayout* grid, int row, const QString& caption, const QString& text, QWidget* parent)
{
    if (!grid)
        return;
    auto* captionLabel = new UxLabel(caption, parent);
    // Top alignment and a minimum width keep each caption on the first line of its wrapped text.
    captionLabel->setMinimumWidth(80);
    auto* textLabel = new UxWrapLabel(text, parent);   // the install path among them
    grid->addWidget(captionLabel, row, 0, Qt::AlignTop);
    grid->addWidget(textLabel, row, 1);
}

void addBulletLine(QBoxLayout* layout, const QString& text, int indentLevel, QWidget* parent)
{
    if (!layout)
        return;
    auto* textLabel = new UxLabel(text, parent);
    textLabel->setWordWrap(true);
    auto* row = new QHBoxLayout;
    // Each indent level adds 16 pixels, and negative levels count as 0. For example, level 2 gives
    // a left margin of 32.
    row->setContentsMargins(16 * qMax(0, indentLevel), 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new UxLabel(QStringLiteral("-"), parent), 0, Qt::AlignTop);
    row->addWidget(textLabel, 1);
    layout->addLayout(row);
}

void addChangeList(QBoxLayout* layout, const QString& caption, const QList<ChangeItem>& items, const QString& marker,
                   const QColor& color, QWidget* parent, const std::function<QString(const ChangeItem&)>& title)
{
    // An empty list adds nothing at all, not even the heading or the spacing.
    if (!layout || items.isEmpty())
        return;
    layout->addSpacing(8);
    // The heading uses the %n plural form with the item count; the caption fills %1.
    auto* heading = new UxLabel(QCoreApplication::translate("InstallerWizard", "%1：%n 项", nullptr, int(items.size())).arg(caption), parent);
    heading->setTextStyle(3);
    layout->addWidget(heading);
    for (const ChangeItem& item : items) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* markerLabel = new UxLabel(marker, parent);
        markerLabel->setTextStyle(3);
        markerLabel->setTextColor(color);
        // A title callback, when given, decides the shown text; otherwise the item's own title is
        // used.
        auto* titleLabel = new UxLabel(title ? title(item) : item.title, parent);
        titleLabel->setWordWrap(true);
        row->addWidget(markerLabel, 0, Qt::AlignTop);
        row->addWidget(titleLabel, 1);
        layout->addLayout(row);
    }
}

QString signedCountText(int count, const QString& prefix)
{
    // Zero is shown with no prefix; any other count gets it. For example, a count of 3 with prefix
    // "+" gives "+3".
    return count == 0 ? QStringLiteral("0") : prefix + QString::number(count);
}

} // namespace InstallerUi

#include "TarsilonSetup/moc_InstallerWidgets.cpp"
