/*
 * A modal message dialog on UxDialogPanel, with a title, a main text and a secondary text stacked
 * in a scroll area, and a footer of standard buttons. Each button is added with its StandardButton
 * value as its id, in the fixed order of kOrder. Button texts come from retranslateStandardButtons
 * unless overridden, and are refreshed on a language change. adjustDialogSize fixes the width by
 * the size type and the height by the texts, capped to the screen's free height. It runs after
 * every text change and again in exec, which also picks the result returned when the dialog is
 * closed.
 */
#include <UxWidgets/UxMessageDialog.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Standard buttons in footer order (left to right).
const QMessageBox::StandardButton kOrder[] = {
    QMessageBox::Ok,      QMessageBox::Save,    QMessageBox::SaveAll, QMessageBox::Open,  QMessageBox::Yes,
    QMessageBox::YesToAll, QMessageBox::Retry,  QMessageBox::Apply,   QMessageBox::Reset, QMessageBox::RestoreDefaults,
    QMessageBox::Help,    QMessageBox::Ignore,  QMessageBox::No,      QMessageBox::NoToAll, QMessageBox::Discard,
    QMessageBox::Abort,   QMessageBox::Close,   QMessageBox::Cancel,
};

// The texts' area: as high as they need at its width, so the dialog grows with them; where the dialog would
// not fit on the screen it is given less and the texts scroll.
class MessageTexts : public UxScrollArea
{
public:
    // The scroll area takes ownership of the content widget; the content's background is not
    // filled, so the dialog shows through behind the texts.
    explicit MessageTexts(QWidget* texts, QWidget* parent)
        : UxScrollArea(parent)
    {
        setWidget(texts);
        texts->setAutoFillBackground(false);
    }

    // The area reports the content's height for each width, so the outer layout sizes it to fit
    // its text.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return widget()->heightForWidth(width); }
    QSize sizeHint() const override
    {
        const int width = widget()->sizeHint().width();
        return {width, heightForWidth(width)};
    }
    // A minimum height of 1 lets the dialog give the texts less height than they need, which makes
    // them scroll.
    QSize minimumSizeHint() const override { return {widget()->minimumSizeHint().width(), 1}; }
};

// The free area of the screen a dialog shows on: its parent window's, else the one under the pointer.
QRect freeScreenArea(const QWidget* dialog)
{
    QScreen* screen = nullptr;
    if (const QWidget* parent = dialog->parentWidget())
        screen = parent->window()->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // If there is no screen at all the rect is invalid, which adjustDialogSize treats as no height
    // limit.
    return screen ? screen->availableGeometry() : QRect();
}

int widthForSize(int sizeType)
{
    switch (sizeType) {
    case UxMessageSizeCompact: return 360;
    case UxMessageSizeWide: return 520;
    // Fixed dialog widths: compact is 360, wide is 520, and any other size type is 420.
    default: return 420;
    }
}

} // namespace

UxMessageDialog::UxMessageDialog(const QString& title, const QString& text, const QString& secondText,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                 QWidget* parent, int sizeType)
    : UxDialogPanel(parent)
    , m_standardButtons(buttons)
    , m_sizeType(sizeType)
{
    setObjectName(QStringLiteral("UxMessageDialog"));
    // The content has no parent until MessageTexts takes it.
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_titleLabel = new UxWrapLabel(title, content);
    m_titleLabel->setObjectName(QStringLiteral("UxMessageDialogTitle"));
    m_titleLabel->setTextStyle(4);
    m_textLabel = new UxWrapLabel(text, content);
    m_textLabel->setObjectName(QStringLiteral("UxMessageDialogText"));
    m_textLabel->setTextStyle(2);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_secondLabel = new UxWrapLabel(secondText, content);
    m_secondLabel->setObjectName(QStringLiteral("UxMessageDialogSecondText"));
    m_secondLabel->setTextStyle(1);
    m_secondLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_secondLabel->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
    // The secondary colour is an explicit override, so unlike a theme-following colour it must be
    // set again on each theme change; the connection ends when the label is destroyed.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, m_secondLabel, [this] {
        m_secondLabel->setTextColor(
            UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
    });
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_secondLabel);
    // The stretch keeps the labels at the top when the area is taller than they need.
    layout->addStretch(1);
    m_titleLabel->setVisible(!title.isEmpty());
    m_textLabel->setVisible(!text.isEmpty());
    m_secondLabel->setVisible(!secondText.isEmpty());
    m_texts = new MessageTexts(content, this);
    setCentralWidget(m_texts);

    // The role rises by one for every entry in kOrder, present or not, so a button's role is 100
    // plus its position in kOrder: Ok gets 100, No gets 112 and Cancel gets 117.
    int role = 100;
    for (QMessageBox::StandardButton b : kOrder) {
        if (buttons & b)
            addCustomButton(QString(), int(b), role);
        ++role;
    }
    // The buttons were added with empty text; this call fills in their labels.
    retranslateStandardButtons();
    // A default that is not among the buttons is ignored. With no usable default, a dialog with
    // exactly one button makes that button the default, e.g. Ok alone.
    if (defaultButton != QMessageBox::NoButton && (buttons & defaultButton))
        setDefaultButton(int(defaultButton));
    else if (getCustomButtonIds().size() == 1)
        setDefaultButton(getCustomButtonIds().constFirst());
    adjustDialogSize();
}

QMessageBox::StandardButton UxMessageDialog::showMessageDialog(QWidget* parent, const QString& title,
                                                                const QString& text, const QString& secondText,
                                                                QMessageBox::StandardButtons buttons,
                                                                QMessageBox::StandardButton defaultButton,
                                                                int maskType, int sizeType)
{
    UxMessageDialog dialog(title, text, secondText, buttons, defaultButton, parent, sizeType);
    dialog.setMaskType(maskType);
    // The ids and the close result set in this file are all standard button values or 0, so the
    // result of exec is read back as a standard button.
    return QMessageBox::StandardButton(dialog.exec());
}

void UxMessageDialog::setMessageTitle(const QString& title)
{
    m_titleLabel->setText(title);
    // An empty label is hidden so it leaves no gap in the layout's spacing; then the height is
    // measured again.
    m_titleLabel->setVisible(!title.isEmpty());
    adjustDialogSize();
}

QString UxMessageDialog::getMessageTitle() const
{
    return m_titleLabel->text();
}

void UxMessageDialog::setMessageText(const QString& text)
{
    m_textLabel->setText(text);
    m_textLabel->setVisible(!text.isEmpty());
    adjustDialogSize();
}

QString UxMessageDialog::getMessageText() const
{
    return m_textLabel->text();
}

void UxMessageDialog::setMessageSecondText(const QString& text)
{
    m_secondLabel->setText(text);
    m_secondLabel->setVisible(!text.isEmpty());
    adjustDialogSize();
}

QString UxMessageDialog::getMessageSecondText() const
{
    return m_secondLabel->text();
}

void UxMessageDialog::setButtonText(QMessageBox::StandardButton button, const QString& text)
{
    // The text is stored so retranslateStandardButtons does not replace it on a language change;
    // for a button that is not in the dialog, the text is only stored.
    m_customStandardTexts.insert(int(button), text);
    if (UxPushButton* b = getCustomButton(int(button)))
        b->setText(text);
}

void UxMessageDialog::retranslateStandardButtons()
{
    // Values not listed give an empty string.
    auto label = [](QMessageBox::StandardButton b) -> QString {
        switch (b) {
        case QMessageBox::Ok: return tr("OK");
        case QMessageBox::Save: return tr("Save");
        case QMessageBox::SaveAll: return tr("Save All");
        case QMessageBox::Open: return tr("Open");
        case QMessageBox::Yes: return tr("Yes");
        case QMessageBox::YesToAll: return tr("Yes to All");
        case QMessageBox::Retry: return tr("Retry");
        case QMessageBox::Apply: return tr("Apply");
        case QMessageBox::Reset: return tr("Reset");
        case QMessageBox::RestoreDefaults: return tr("Restore Defaults");
        case QMessageBox::Help: return tr("Help");
        case QMessageBox::Ignore: return tr("Ignore");
        case QMessageBox::No: return tr("No");
        case QMessageBox::NoToAll: return tr("No to All");
        case QMessageBox::Discard: return tr("Discard");
        case QMessageBox::Abort: return tr("Abort");
        case QMessageBox::Close: return tr("Close");
        case QMessageBox::Cancel: return tr("Cancel");
        default: return QString();
        }
    };
    for (QMessageBox::StandardButton b : kOrder) {
        if (!(m_standardButtons & b))
            continue;
        // An override from setButtonText takes precedence over the translated label.
        if (UxPushButton* button = getCustomButton(int(b)))
            button->setText(m_customStandardTexts.value(int(b), label(b)));
    }
}

void UxMessageDialog::adjustDialogSize()
{
    const int w = widthForSize(m_sizeType);
    setFixedWidth(w);
    // A nonzero border mode adds 2 px, and the central widget is measured at the width inside that
    // border.
    const int border = getBorderMode() != 0 ? 2 : 0;
    QWidget* container = UxDialog::getCentralWidget();
    // 200 is the fallback height when there is no central widget or it has no layout.
    int h = 200;
    if (container && container->layout()) {
        // A label whose text changed refreshes only its own layout; the outer layouts keep the size hints of
        // the widgets around it from before (empty texts at construction). Drop those first.
        for (QWidget* widget : container->findChildren<QWidget*>())
            widget->updateGeometry();
        QLayout* l = container->layout();
        // Invalidating and then activating recomputes the layout immediately rather than on a
        // later event loop pass, so the height measured below is current.
        l->invalidate();
        l->activate();
        // The container spans the dialog inside its border.
        h = l->hasHeightForWidth() ? l->totalHeightForWidth(w - border) : l->sizeHint().height();
    }
    // Never taller than the screen: beyond its free height the texts scroll. A scroll bar shown otherwise (while
    // the dialog was lower for a moment) would narrow the texts for good.
    const int needed = 48 + h + border;
    const QRect screen = freeScreenArea(this);
    // For example, a 150 px content height with a border needs 48 + 150 + 2 = 200 px; with 180 px
    // free on the screen the dialog gets 180 px and the scroll bar is allowed.
    const int height = screen.isValid() ? qMin(needed, screen.height()) : needed;
    m_texts->setVerticalScrollBarPolicy(height < needed ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setFixedHeight(height);
}

int UxMessageDialog::exec()
{
    int escape = 0;
    const QList<int> ids = getCustomButtonIds();
    // Closing the dialog returns Cancel if present, else No, else the only button when there is
    // exactly one, else 0; e.g. Yes|No gives No, and Ok alone gives Ok.
    if (m_standardButtons & QMessageBox::Cancel)
        escape = QMessageBox::Cancel;
    else if (m_standardButtons & QMessageBox::No)
        escape = QMessageBox::No;
    else if (ids.size() == 1 && (m_standardButtons & QMessageBox::StandardButton(ids.constFirst())))
        escape = ids.constFirst();
    setCloseResult(escape);
    // The size is measured again here so the height is capped by the screen the dialog is about to
    // show on.
    adjustDialogSize();
    return UxDialogPanel::exec();
}

void UxMessageDialog::changeEvent(QEvent* event)
{
    UxDialogPanel::changeEvent(event);
    // Button labels are translated again, while texts set by setButtonText stay as they are.
    if (event->type() == QEvent::LanguageChange)
        retranslateStandardButtons();
}

#include "UxWidgets/moc_UxMessageDialog.cpp"
