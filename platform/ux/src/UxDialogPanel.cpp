/*
 * Builds a dialog body with a content area above a footer row of push buttons, and manages those
 * buttons by integer id. The constructor installs a container as the base dialog's central widget,
 * so caller content goes into the content area through the overridden setCentralWidget. Every
 * change to the button list goes through relayoutButtons, which rebuilds the footer in
 * role-then-insertion order and re-applies the default button's primary look. A click reaches
 * onButtonClicked, which emits buttonClicked and, with auto close on, ends the dialog with the
 * button id as its result.
 */
#include <UxWidgets/UxDialogPanel.h>
#include <UxWidgets/UxFluentDraw.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxTheme.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Footer strip that paints the layer background with a one-pixel divider along its top edge,
// repainting whenever the theme changes.
class PanelFooter : public QWidget
{
public:
    explicit PanelFooter(QWidget* parent)
        : QWidget(parent)
    {
        connect(UxTheme::getInstance(), &UxTheme::themeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        UxTheme* t = UxTheme::getInstance();
        p.fillRect(rect(), t->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        UxFluentDraw::drawPhysicalLine(&p, QPointF(0, 0), QPointF(width(), 0),
                                       t->getCurrentModeSystemColor(UxTheme::DividerStrokeColor), 1.0, this);
    }
};

} // namespace

UxDialogPanel::UxDialogPanel(QWidget* parent)
    : UxDialog(parent)
{
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("UxDialogPanelContainer"));
    auto* root = new QVBoxLayout(container);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_contentArea = new QWidget(container);
    m_contentArea->setObjectName(QStringLiteral("UxDialogPanelContent"));
    m_contentLayout = new QVBoxLayout(m_contentArea);
    m_contentLayout->setContentsMargins(24, 4, 24, 24);
    m_contentLayout->setSpacing(0);
    root->addWidget(m_contentArea, 1);
    m_footer = new PanelFooter(container);
    m_footer->setObjectName(QStringLiteral("UxDialogPanelFooter"));
    m_footerLayout = new QHBoxLayout(m_footer);
    m_footerLayout->setContentsMargins(24, 20, 24, 20);
    m_footerLayout->setSpacing(8);
    // Stays hidden until relayoutButtons finds at least one button.
    m_footer->hide();
    root->addWidget(m_footer, 0);
    // Calls the base version explicitly, because this class's own setCentralWidget places widgets
    // inside the content area instead.
    UxDialog::setCentralWidget(container);
}

void UxDialogPanel::setCentralWidget(QWidget* widget)
{
    // Passing the current widget does nothing; passing null removes and deletes the current
    // content without adding anything.
    if (m_content == widget)
        return;
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        // The replaced widget is deleted once control returns to the event loop, not immediately.
        m_content->deleteLater();
    }
    m_content = widget;
    if (widget)
        m_contentLayout->addWidget(widget, 1);
}

QWidget* UxDialogPanel::getCentralWidget() const
{
    return m_content;
}

QWidget* UxDialogPanel::contentArea() const
{
    return m_contentArea;
}

UxPushButton* UxDialogPanel::addCustomButton(const QString& text, int id, int role, int semanticRole)
{
    // An existing id is updated in place: its sequence stays the same, so it keeps its position
    // among buttons of the same role.
    for (ButtonEntry& entry : m_buttons) {
        if (entry.id == id) {
            entry.button->setText(text);
            entry.role = role;
            entry.button->setDestructive(semanticRole == UxActionSemanticDestructive);
            relayoutButtons();
            return entry.button;
        }
    }
    auto* button = new UxPushButton(text, m_footer);
    button->setObjectName(QStringLiteral("UxDialogPanelButton%1").arg(id));
    button->setMinimumWidth(96);
    // Turned off so that focusing the button does not make it an automatic default; the default is
    // chosen only through setDefaultButton.
    button->setAutoDefault(false);
    button->setDestructive(semanticRole == UxActionSemanticDestructive);
    connect(button, &QPushButton::clicked, this, [this, id] { onButtonClicked(id); });
    // m_sequence grows with each new button and breaks ties between buttons of equal role.
    m_buttons.append({id, role, m_sequence++, button});
    relayoutButtons();
    return button;
}

UxPushButton* UxDialogPanel::getCustomButton(int id) const
{
    for (const ButtonEntry& entry : m_buttons) {
        if (entry.id == id)
            return entry.button;
    }
    return nullptr;
}

QList<int> UxDialogPanel::getCustomButtonIds() const
{
    QList<ButtonEntry> sorted = m_buttons;
    // Orders by role, then by insertion sequence. Example: id 7 with role 2 added first, then id 3
    // with role 0, then id 9 with role 2, gives 3, 7, 9.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ButtonEntry& a, const ButtonEntry& b) {
        return a.role != b.role ? a.role < b.role : a.sequence < b.sequence;
    });
    QList<int> ids;
    for (const ButtonEntry& e : sorted)
        ids << e.id;
    return ids;
}

void UxDialogPanel::removeCustomButton(int id)
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i].id == id) {
            delete m_buttons[i].button;
            m_buttons.removeAt(i);
            break;
        }
    }
    // The default is forgotten only when the removed id is the default; an unknown id still
    // triggers a relayout.
    if (m_hasDefault && m_defaultId == id)
        m_hasDefault = false;
    relayoutButtons();
}

void UxDialogPanel::setDefaultButton(int id)
{
    m_defaultId = id;
    m_hasDefault = true;
    // Only the default button gets the primary look, and a destructive default does not get it.
    // The id is kept even if no button has it yet, and relayoutButtons re-applies it once one is
    // added.
    for (const ButtonEntry& entry : m_buttons)
        entry.button->setPrimary(entry.id == id && !entry.button->getDestructive());
    if (UxPushButton* b = getCustomButton(id))
        b->setFocus();
}

int UxDialogPanel::getDefaultButton() const
{
    // 0 is returned when no default has been set.
    return m_hasDefault ? m_defaultId : 0;
}

void UxDialogPanel::setAutoClose(bool autoClose)
{
    m_autoClose = autoClose;
}

bool UxDialogPanel::getAutoClose() const
{
    return m_autoClose;
}

bool UxDialogPanel::activateDefaultButton()
{
    if (!m_hasDefault)
        return false;
    UxPushButton* b = getCustomButton(m_defaultId);
    // A missing, disabled or hidden default button is not triggered; click() goes through the
    // normal clicked path into onButtonClicked.
    if (!b || !b->isEnabled() || !b->isVisible())
        return false;
    b->click();
    return true;
}

void UxDialogPanel::relayoutButtons()
{
    // takeAt removes only the layout items; the buttons themselves stay alive as children of the
    // footer.
    while (QLayoutItem* item = m_footerLayout->takeAt(0))
        delete item;
    for (int id : getCustomButtonIds())
        m_footerLayout->addWidget(getCustomButton(id), 1);
    m_footer->setVisible(!m_buttons.isEmpty());
    if (m_hasDefault)
        setDefaultButton(m_defaultId);
}

void UxDialogPanel::onButtonClicked(int id)
{
    emit buttonClicked(id);
    // The signal is emitted before done, so receivers run while the dialog is still open; done
    // receives the id as the dialog result.
    if (m_autoClose)
        done(id);
}

#include "UxWidgets/moc_UxDialogPanel.cpp"
