/*
 * Builds the Operation page as three expandable cards of sections and rows, and converts its check
 * boxes, radio pairs, sliders and speed blocks to and from OperationSettingsSnapshot. Every
 * translatable string is recorded by registerText with its target and kind, and retranslateUi
 * replays that list at construction and on each language change; structured hint tool tips keep a
 * list of their own. Control signals feed changed, and setSettings blocks them through
 * interactiveControls while filling, so it must refresh value labels, speed labels and enabled
 * states itself. Speed blocks convert between the absolute slider position and m/s through
 * operationsettings helpers using the current min and max.
 */
#include "SettingOperationPage.h"

#include <UxWidgets/UxCardExpander.h>
#include <UxWidgets/UxCheckBox.h>
#include <UxWidgets/UxContainer.h>
#include <UxWidgets/UxDoubleSpinBox.h>
#include <UxWidgets/UxHintButton.h>
#include <UxWidgets/UxIcon.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxRadioButton.h>
#include <UxWidgets/UxSlider.h>
#include <UxWidgets/UxTheme.h>

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace os = operationsettings;

namespace {
// Lower bound of the shared fixed width that equalizeOptionWidths gives the two-choice radio
// buttons.
constexpr int kMinOptionWidth = 128;
// Smallest value the min and max speed spin boxes accept, in m/s.
constexpr float kRangeFloor = 0.1f;

// Returns an empty string for a null source, so optional texts can be passed straight through.
QString translated(const char* source)
{
    return source ? QCoreApplication::translate("SettingOperationPage", source) : QString();
}

// Summary, per-option title and description, and tool tip width in pixels; shared by the orbit and
// fly pitch direction hints.
const SettingOperationPage::HintToolTipContent kPitchDirectionHint{
    QT_TRANSLATE_NOOP("SettingOperationPage",
                      "Controls how mouse vertical dragging changes the camera pitch. Horizontal rotation is not affected."),
    {{QT_TRANSLATE_NOOP("SettingOperationPage", "Follows Drag Direction"),
      QT_TRANSLATE_NOOP("SettingOperationPage",
                        "Uses the normal response so the drag direction and camera pitch response stay consistent.")},
     {QT_TRANSLATE_NOOP("SettingOperationPage", "Reverses Drag Direction"),
      QT_TRANSLATE_NOOP("SettingOperationPage", "Swaps the upward and downward drag response.")}},
    360};

// Options follow the order of the three focus radio buttons built in setupUI; this tool tip is 432
// px wide.
const SettingOperationPage::HintToolTipContent kFocusHint{
    QT_TRANSLATE_NOOP("SettingOperationPage", "Choose how the camera moves and updates the view center after "
                                              "double-clicking a picked point in orbit mode."),
    {{QT_TRANSLATE_NOOP("SettingOperationPage", "View Plane Focus"),
      QT_TRANSLATE_NOOP("SettingOperationPage",
                        "Moves the camera within the current view plane and uses the picked point as the new center.")},
     {QT_TRANSLATE_NOOP("SettingOperationPage", "Equal Distance Focus"),
      QT_TRANSLATE_NOOP("SettingOperationPage",
                        "Moves the camera and center together to keep the current distance and direction.")},
     {QT_TRANSLATE_NOOP("SettingOperationPage", "Look-at Focus"),
      QT_TRANSLATE_NOOP("SettingOperationPage", "Keeps the camera position and turns toward the picked point.")}},
    432};

// Plain tool tip shared by both Limit Pitch Range hints.
const char* const kPitchLimitHint = QT_TRANSLATE_NOOP(
    "SettingOperationPage", "Limits camera pitch so the view does not pass over the straight-up or straight-down "
                            "direction and flip. Horizontal rotation is not affected.");

// Builds a tool tip label with the theme's current color index 0 and a fixed width, so word wrap
// breaks lines at that width; unlike makeLabel it does not follow later theme changes.
UxLabel* wrappedLabel(const QString& text, int style, int width)
{
    auto* label = new UxLabel(text);
    label->setTextStyle(style);
    label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(0));
    label->setWordWrap(true);
    label->setFixedWidth(width);
    return label;
}
} // namespace

SettingOperationPage::SettingOperationPage(QWidget* parent)
    : QWidget(parent)
{
    // All widgets and texts are built here, so the page is complete right after construction.
    setupUI();
}

SettingOperationPage::~SettingOperationPage() = default;

void SettingOperationPage::registerText(QObject* target, TranslatableTextKind kind, const char* source)
{
    // Appends one entry; retranslateUi applies every entry in order, so one target can carry
    // several kinds of text.
    m_texts.append({target, kind, source});
}

UxCheckBox* SettingOperationPage::makeCheckBox(const char* text, const char* objectName)
{
    auto* box = new UxCheckBox(this);
    // Each control gets an object name, so it can be found with findChild.
    box->setObjectName(QLatin1String(objectName));
    registerText(box, ButtonText, text);
    // Any toggle, by the user or by code, emits changed unless signals are blocked.
    connect(box, &QAbstractButton::toggled, this, &SettingOperationPage::changed);
    return box;
}

UxLabel* SettingOperationPage::makeLabel(const char* text, int textStyle, int systemColor)
{
    auto* label = new UxLabel(this);
    label->setTextStyle(textStyle);
    label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(systemColor));
    // The label is the connection context, so the handler goes away with the label; it re-applies
    // the same color index on every theme change.
    connect(UxTheme::getInstance(), &UxTheme::themeChanged, label, [label, systemColor] {
        label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(systemColor));
    });
    // Value labels pass nullptr: their text is set from control values, not translated.
    if (text)
        registerText(label, LabelText, text);
    return label;
}

UxHintButton* SettingOperationPage::makeHint(const char* toolTip)
{
    auto* hint = new UxHintButton(this);
    hint->setDisplayMode(UxHintButton::ToolTipMode);
    // makeHint(nullptr) is used for structured hints, whose plain tool tip
    // bindStructuredHintToolTip sets.
    if (toolTip)
        registerText(hint, HintToolTip, toolTip);
    return hint;
}

QWidget* SettingOperationPage::makeSection(const char* title, const QList<QLayout*>& rows)
{
    // A heading with an indented column of rows below it; the row layouts end up inside the
    // section widget.
    auto* section = new QWidget(this);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    UxLabel* heading = makeLabel(title, 3, 4);
    // makeLabel parents the heading to the page; moving it into the section lets the section's
    // layout place it.
    heading->setParent(section);
    layout->addWidget(heading);
    auto* inner = new QVBoxLayout;
    // The 40 px left margin indents the rows under the heading.
    inner->setContentsMargins(40, 0, 0, 0);
    inner->setSpacing(16);
    for (QLayout* row : rows)
        inner->addLayout(row);
    layout->addLayout(inner);
    return section;
}

QLayout* SettingOperationPage::checkRow(UxCheckBox* box, UxHintButton* hint)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(box);
    if (hint)
        row->addWidget(hint);
    // The stretch keeps box and hint packed at the left.
    row->addStretch(1);
    return row;
}

QLayout* SettingOperationPage::labelledRow(const char* label, UxHintButton* hint, QLayout* control, int spacing)
{
    // Caption and optional hint on one line with the control layout below; spacing sets the gap
    // between them.
    auto* row = new QVBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    header->addWidget(makeLabel(label, 3, 0));
    if (hint)
        header->addWidget(hint);
    header->addStretch(1);
    row->addLayout(header);
    row->addLayout(control);
    return row;
}

QLayout* SettingOperationPage::twoChoiceRow(TwoChoice& choice, const char* first, const char* second,
                                            const char* objectName)
{
    choice.first = new UxRadioButton(this);
    choice.second = new UxRadioButton(this);
    choice.first->setObjectName(QLatin1String(objectName) + QLatin1String("First"));
    choice.second->setObjectName(QLatin1String(objectName) + QLatin1String("Second"));
    registerText(choice.first, ButtonText, first);
    registerText(choice.second, ButtonText, second);
    choice.group = new QButtonGroup(this);
    // Ids 0 and 1 in an exclusive QButtonGroup, so checking one button unchecks the other.
    choice.group->addButton(choice.first, 0);
    choice.group->addButton(choice.second, 1);
    // Collected for equalizeOptionWidths and interactiveControls.
    m_twoChoiceButtons << choice.first << choice.second;
    // Only the first button is connected: switching either way toggles it, so changed fires once
    // per switch.
    connect(choice.first, &QAbstractButton::toggled, this, &SettingOperationPage::changed);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(choice.first);
    row->addWidget(choice.second);
    row->addStretch(1);
    return row;
}

QLayout* SettingOperationPage::sliderRow(SensitivityRow& r, int min, int max, const char* objectName,
                                         std::function<QString(int)> text)
{
    r.slider = new UxSlider(Qt::Horizontal, this);
    r.slider->setObjectName(QLatin1String(objectName));
    r.slider->setRange(min, max);
    // Wheel turns over the slider do not change its value.
    r.slider->setWheelValueChangeEnabled(false);
    r.slider->setValueToolTipEnabled(true);
    r.slider->setToolTipTextFormatter(text);
    r.value = makeLabel(nullptr, 2, 0);
    r.value->setFixedWidth(36);
    // Keeps the value label in step with edits; with signals blocked this does not run, so
    // setSettings sets the label itself.
    connect(r.slider, &QSlider::valueChanged, this, [this, label = r.value, text](int v) {
        label->setText(text(v));
        emit changed();
    });
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(r.slider, 1);
    row->addWidget(r.value);
    return row;
}

QLayout* SettingOperationPage::speedBlock(SpeedBlock& b, const char* prefix)
{
    // prefix starts every object name of the block, e.g. "keyboardSpeed" gives keyboardSpeedMin
    // and keyboardSpeedUseActualSpeed.
    const QString name = QLatin1String(prefix);
    // Grid shared by both halves: the caption column is at least 64 px and column 1 takes the
    // spare width.
    auto grid = [] {
        auto* g = new QGridLayout;
        g->setContentsMargins(0, 0, 0, 0);
        g->setHorizontalSpacing(8);
        g->setVerticalSpacing(8);
        g->setColumnMinimumWidth(0, 64);
        g->setColumnStretch(1, 1);
        return g;
    };
    // Wraps one half in a non-subtle UxContainer, with a stretch below so the content sits at the
    // top.
    auto container = [this](QLayout* content) {
        auto* c = new UxContainer(this);
        c->setSubtle(false);
        auto* central = new QWidget;
        auto* v = new QVBoxLayout(central);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(8);
        v->addLayout(content);
        v->addStretch(1);
        c->setCentralWidget(central);
        return c;
    };
    b.fit = new UxRadioButton(this);
    b.actual = new UxRadioButton(this);
    b.fit->setObjectName(name + QStringLiteral("FitToScene"));
    b.actual->setObjectName(name + QStringLiteral("UseActualSpeed"));
    registerText(b.fit, ButtonText, QT_TRANSLATE_NOOP("SettingOperationPage", "Fit to Scene"));
    registerText(b.actual, ButtonText, QT_TRANSLATE_NOOP("SettingOperationPage", "Use Actual Speed"));
    // Fit to Scene has id 0 and Use Actual Speed id 1 in an exclusive group.
    b.group = new QButtonGroup(this);
    b.group->addButton(b.fit, 0);
    b.group->addButton(b.actual, 1);

    b.percent = new UxSlider(Qt::Horizontal, this);
    b.percent->setObjectName(name + QStringLiteral("PercentSlider"));
    // The percent slider covers 0..100 and its label and tool tip show the raw value.
    b.percent->setRange(0, 100);
    b.percent->setWheelValueChangeEnabled(false);
    b.percent->setValueToolTipEnabled(true);
    b.percent->setToolTipTextFormatter([](int v) { return QString::number(v); });
    b.percentValue = makeLabel(nullptr, 2, 0);
    b.percentValue->setFixedWidth(36);
    b.percentValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* percentGrid = grid();
    UxLabel* speedCaption = makeLabel(QT_TRANSLATE_NOOP("SettingOperationPage", "Speed:"), 2, 0);
    speedCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    percentGrid->addWidget(speedCaption, 0, 0);
    percentGrid->addWidget(b.percent, 0, 1);
    percentGrid->addWidget(b.percentValue, 0, 2);
    auto* percentContent = new QVBoxLayout;
    percentContent->setSpacing(8);
    percentContent->addWidget(b.fit);
    percentContent->addLayout(percentGrid);

    // Min and max spin boxes span 0.1 to 9999 m/s with one decimal and 0.1 steps; the suffix is
    // registered so it is retranslated.
    auto spin = [this, &name](const char* suffix) {
        auto* s = new UxDoubleSpinBox(this);
        s->setObjectName(name + QLatin1String(suffix));
        s->setRange(double(kRangeFloor), 9999.0);
        s->setDecimals(1);
        s->setSingleStep(0.1);
        s->setFixedWidth(132);
        registerText(s, SpinBoxSuffix, QT_TRANSLATE_NOOP("SettingOperationPage", " m/s"));
        return s;
    };
    b.min = spin("Min");
    b.max = spin("Max");
    b.absolute = new UxSlider(Qt::Horizontal, this);
    b.absolute->setObjectName(name + QStringLiteral("AbsoluteSlider"));
    // This slider holds a position in 0..1000, not a speed; absoluteFromPosition maps it into the
    // min..max range.
    b.absolute->setRange(0, 1000);
    b.absolute->setWheelValueChangeEnabled(false);
    b.absolute->setValueToolTipEnabled(true);
    b.speedValue = makeLabel(nullptr, 2, 0);
    b.speedValue->setObjectName(name + QStringLiteral("SpeedLabel"));
    b.speedValue->setFixedWidth(64);
    b.speedValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* absoluteGrid = grid();
    // Row 1 lays the slider across columns 1 to 3 and puts the speed label in column 4.
    absoluteGrid->setColumnStretch(3, 1);
    absoluteGrid->addWidget(makeLabel(QT_TRANSLATE_NOOP("SettingOperationPage", "Min:"), 2, 0), 0, 0);
    absoluteGrid->addWidget(b.min, 0, 1, Qt::AlignLeft);
    absoluteGrid->addWidget(makeLabel(QT_TRANSLATE_NOOP("SettingOperationPage", "Max:"), 2, 0), 0, 2);
    absoluteGrid->addWidget(b.max, 0, 3, Qt::AlignLeft);
    absoluteGrid->addWidget(makeLabel(QT_TRANSLATE_NOOP("SettingOperationPage", "Speed:"), 2, 0), 1, 0);
    absoluteGrid->addWidget(b.absolute, 1, 1, 1, 3);
    absoluteGrid->addWidget(b.speedValue, 1, 4);
    auto* absoluteContent = new QVBoxLayout;
    absoluteContent->setSpacing(8);
    absoluteContent->addWidget(b.actual);
    absoluteContent->addLayout(absoluteGrid);

    // Both callers pass m_keyboard or m_wheel, members of the page, so the pointer the lambdas
    // hold stays valid for the page's lifetime.
    SpeedBlock* block = &b;
    // Reads min and max when the tool tip is shown, so its text follows the current range.
    b.absolute->setToolTipTextFormatter([this, block](int position) {
        return formatSpeed(os::absoluteFromPosition(position, float(block->min->value()), float(block->max->value())));
    });
    // Each radio reacts only to being checked, so one switch updates enabled states and emits
    // changed once.
    connect(b.fit, &QAbstractButton::toggled, this, [this, block](bool on) {
        if (on) {
            updateSpeedModeState(*block);
            emit changed();
        }
    });
    connect(b.actual, &QAbstractButton::toggled, this, [this, block](bool on) {
        if (on) {
            updateSpeedModeState(*block);
            emit changed();
        }
    });
    connect(b.percent, &QSlider::valueChanged, this, [this, block](int v) {
        block->percentValue->setText(QString::number(v));
        emit changed();
    });
    // Changing min or max changes the speed that the same slider position stands for, so the speed
    // label is recomputed.
    for (UxDoubleSpinBox* s : {b.min, b.max}) {
        connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, block] {
            updateSpeedLabel(*block);
            emit changed();
        });
    }
    connect(b.absolute, &QSlider::valueChanged, this, [this, block] {
        updateSpeedLabel(*block);
        emit changed();
    });

    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(container(percentContent));
    layout->addWidget(container(absoluteContent));
    return layout;
}

void SettingOperationPage::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(16);
    // Cards get an empty title that retranslateUi fills through registerText; each card starts
    // expanded and is kept in m_cards.
    auto card = [this, root](int glyph, const char* title, const QList<QWidget*>& sections) {
        auto* c = new UxCardExpander(UxIcon::getUxIcon(glyph, 16), QString(), this);
        registerText(c, CardTitle, title);
        c->setAllTitleDimmed(true);
        for (QWidget* s : sections)
            c->addBodyWidget(s);
        c->setBodyExpand(true);
        root->addWidget(c);
        m_cards.append(c);
    };
    // Sensitivity sliders show their integer position as text.
    auto sensitivityText = [](int v) { return QString::number(v); };

    m_navigationFeedback = makeCheckBox(QT_TRANSLATE_NOOP("SettingOperationPage", "Show Operation Anchors"), "navigationFeedback");
    card(0xEF4B, QT_TRANSLATE_NOOP("SettingOperationPage", "Operation Aids"),
         {makeSection(QT_TRANSLATE_NOOP("SettingOperationPage", "Visual Feedback"),
                      {checkRow(m_navigationFeedback,
                                makeHint(QT_TRANSLATE_NOOP("SettingOperationPage",
                                                           "Shows operation anchors used by orbit and fly navigation.")))})});

    // Orbit mode.
    m_orbitPitchLimit = makeCheckBox(QT_TRANSLATE_NOOP("SettingOperationPage", "Limit Pitch Range"), "orbitPitchLimit");
    m_orbitRotationCompensation = makeCheckBox(
        QT_TRANSLATE_NOOP("SettingOperationPage", "Keep rotation feel consistent at any distance"), "orbitRotationCompensation");
    // The two compensation boxes are hidden yet still built, read by settings(), written by
    // setSettings and listed in interactiveControls.
    m_orbitRotationCompensation->hide();
    m_orbitZoomCompensation = makeCheckBox(
        QT_TRANSLATE_NOOP("SettingOperationPage", "Keep zoom feel consistent at any distance"), "orbitZoomCompensation");
    m_orbitZoomCompensation->hide();
    m_zoomLimitReminder =
        makeCheckBox(QT_TRANSLATE_NOOP("SettingOperationPage", "Show Zoom Limit Reminder"), "zoomLimitReminder");
    // Structured hints start without a plain tool tip; bindStructuredHintToolTip supplies both the
    // widget and the plain text.
    UxHintButton* orbitPitchHint = makeHint(nullptr);
    bindStructuredHintToolTip(orbitPitchHint, kPitchDirectionHint);
    UxHintButton* focusHint = makeHint(nullptr);
    bindStructuredHintToolTip(focusHint, kFocusHint);
    m_focusViewPlane = new UxRadioButton(this);
    m_focusEqualDistance = new UxRadioButton(this);
    m_focusLookAt = new UxRadioButton(this);
    m_focusGroup = new QButtonGroup(this);
    const char* focusTexts[] = {QT_TRANSLATE_NOOP("SettingOperationPage", "View Plane Focus"),
                                QT_TRANSLATE_NOOP("SettingOperationPage", "Equal Distance Focus"),
                                QT_TRANSLATE_NOOP("SettingOperationPage", "Look-at Focus")};
    auto* focusColumn = new QVBoxLayout;
    focusColumn->setContentsMargins(0, 0, 0, 0);
    focusColumn->setSpacing(4);
    // Ids 0, 1 and 2 follow focusTexts and give object names doubleClickFocus0 to
    // doubleClickFocus2.
    int focusId = 0;
    for (UxRadioButton* b : {m_focusViewPlane, m_focusEqualDistance, m_focusLookAt}) {
        b->setObjectName(QStringLiteral("doubleClickFocus%1").arg(focusId));
        registerText(b, ButtonText, focusTexts[focusId]);
        m_focusGroup->addButton(b, focusId++);
        focusColumn->addWidget(b);
        // Only the newly checked button emits, so a switch emits changed once even though two
        // buttons toggle.
        connect(b, &QAbstractButton::toggled, this, [this](bool on) {
            if (on)
                emit changed();
        });
    }
    // Section order here sets the order on screen: Rotation, Zoom, Other.
    card(0xEBB7, QT_TRANSLATE_NOOP("SettingOperationPage", "Orbit Mode"),
         {makeSection(QT_TRANSLATE_NOOP("SettingOperationPage", "Rotation"),
                      {checkRow(m_orbitPitchLimit, makeHint(kPitchLimitHint)),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Camera Pitch Direction"), orbitPitchHint,
                                   twoChoiceRow(m_orbitPitchDirection,
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Follows Drag Direction"),
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Reverses Drag Direction"),
                                                "orbitPitchDirection")),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Rotation Center"),
                                   makeHint(QT_TRANSLATE_NOOP("SettingOperationPage", "Choose whether rotation uses the "
                                                                                      "mouse position or the viewport center.")),
                                   twoChoiceRow(m_rotateAnchor, QT_TRANSLATE_NOOP("SettingOperationPage", "Mouse Point"),
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Viewport Center"), "rotateAnchor")),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Rotation Sensitivity"), nullptr,
                                   sliderRow(m_orbitRotation, 0, 100, "orbitRotationSensitivity", sensitivityText))}),
          makeSection(QT_TRANSLATE_NOOP("SettingOperationPage", "Zoom"),
                      {labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Mouse Wheel Zoom Direction"), nullptr,
                                   twoChoiceRow(m_wheelZoomDirection,
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Forward Zooms In"),
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Forward Zooms Out"),
                                                "wheelZoomDirection")),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Zoom Center"),
                                   makeHint(QT_TRANSLATE_NOOP("SettingOperationPage", "Choose whether zooming uses the "
                                                                                      "mouse position or the viewport center.")),
                                   twoChoiceRow(m_zoomAnchor, QT_TRANSLATE_NOOP("SettingOperationPage", "Mouse Point"),
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Viewport Center"), "zoomAnchor")),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Zoom Sensitivity"), nullptr,
                                   sliderRow(m_orbitZoom, 0, 100, "orbitZoomSensitivity", sensitivityText)),
                       checkRow(m_zoomLimitReminder,
                                makeHint(QT_TRANSLATE_NOOP(
                                    "SettingOperationPage",
                                    "When selected, a reminder appears when orbit zoom cannot move closer and suggests "
                                    "using Alt + mouse wheel to move forward. When cleared, this reminder is not shown.")))}),
          makeSection(QT_TRANSLATE_NOOP("SettingOperationPage", "Other"),
                      {labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Double-click Focus"), focusHint,
                                   focusColumn)})});

    // Fly mode.
    m_flyPitchLimit = makeCheckBox(QT_TRANSLATE_NOOP("SettingOperationPage", "Limit Pitch Range"), "flyPitchLimit");
    m_flyHeightLocked =
        makeCheckBox(QT_TRANSLATE_NOOP("SettingOperationPage", "Keep Height While Panning"), "flyHeightLocked");
    UxHintButton* flyPitchHint = makeHint(nullptr);
    bindStructuredHintToolTip(flyPitchHint, kPitchDirectionHint);
    // The acceleration slider runs 10..50 and shows position / 10 with one decimal, e.g. 25 as
    // 2.5; the two speed blocks pass a row spacing of 16.
    card(0xF0FB, QT_TRANSLATE_NOOP("SettingOperationPage", "Fly Mode"),
         {makeSection(QT_TRANSLATE_NOOP("SettingOperationPage", "Rotation"),
                      {checkRow(m_flyPitchLimit, makeHint(kPitchLimitHint)),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Camera Pitch Direction"), flyPitchHint,
                                   twoChoiceRow(m_flyPitchDirection,
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Follows Drag Direction"),
                                                QT_TRANSLATE_NOOP("SettingOperationPage", "Reverses Drag Direction"),
                                                "flyPitchDirection")),
                       labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Rotation Sensitivity"), nullptr,
                                   sliderRow(m_flyRotation, 0, 100, "flyRotationSensitivity", sensitivityText))}),
          makeSection(
              QT_TRANSLATE_NOOP("SettingOperationPage", "Pan"),
              {checkRow(m_flyHeightLocked,
                        makeHint(QT_TRANSLATE_NOOP(
                            "SettingOperationPage",
                            "When enabled, forward/backward and left/right panning keeps the current height and moves "
                            "on a horizontal plane. When disabled, panning follows the camera direction and may rise or "
                            "descend."))),
               labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Mouse Wheel Forward Direction"),
                           makeHint(QT_TRANSLATE_NOOP("SettingOperationPage", "Set whether scrolling the mouse wheel "
                                                                              "forward moves forward or backward.")),
                           twoChoiceRow(m_flyWheelDirection,
                                        QT_TRANSLATE_NOOP("SettingOperationPage", "Wheel Forward Moves Forward"),
                                        QT_TRANSLATE_NOOP("SettingOperationPage", "Wheel Forward Moves Backward"),
                                        "flyWheelDirection")),
               labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Acceleration Multiplier"),
                           makeHint(QT_TRANSLATE_NOOP("SettingOperationPage",
                                                      "Speed multiplier used while holding the acceleration key.")),
                           sliderRow(m_acceleration, 10, 50, "accelerationMultiplier",
                                     [](int v) { return QString::number(v / 10.0, 'f', 1); })),
               labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Keyboard Movement Speed"),
                           makeHint(QT_TRANSLATE_NOOP(
                               "SettingOperationPage",
                               "Set the fine movement speed used by WASD and arrow-key navigation. Fit to Scene adjusts "
                               "speed based on current scene size; Use Actual Speed uses the specified m/s value.")),
                           speedBlock(m_keyboard, "keyboardSpeed"), 16),
               labelledRow(QT_TRANSLATE_NOOP("SettingOperationPage", "Wheel Movement Speed"),
                           makeHint(QT_TRANSLATE_NOOP(
                               "SettingOperationPage",
                               "Set the fast movement speed used by mouse-wheel forward/backward navigation. Fit to "
                               "Scene adjusts speed based on current scene size; Use Actual Speed uses the specified "
                               "m/s value.")),
                           speedBlock(m_wheel, "wheelSpeed"), 16)})});
    // The stretch keeps the cards at the top, with 48 px below.
    root->addStretch(1);
    root->addSpacing(48);
    // Sets every registered text and the speed labels, then equalizes option widths.
    retranslateUi();
}

void SettingOperationPage::bindStructuredHintToolTip(UxHintButton* button, const HintToolTipContent& content)
{
    // A null button is ignored and not recorded.
    if (!button)
        return;
    // Recorded so retranslateUi can refresh the plain tool tip text.
    m_structuredHints.append({button, content});
    // content is captured by value and translated each time the factory runs, so the tool tip
    // widget follows the current language without any retranslation step.
    button->setToolTipWidgetFactory([content] {
        // A width of 0 or less falls back to 360 px.
        const int width = content.width > 0 ? content.width : 360;
        auto* widget = new QWidget;
        widget->setFixedWidth(width);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        const QString summary = translated(content.summary);
        if (!summary.isEmpty())
            layout->addWidget(wrappedLabel(summary, 2, width));
        if (!content.options.isEmpty()) {
            auto* options = new QVBoxLayout;
            options->setSpacing(8);
            for (const HintOption& option : content.options) {
                auto* one = new QVBoxLayout;
                one->setSpacing(4);
                // A null or empty title or description is skipped, so no empty label is added.
                if (option.title && *option.title)
                    one->addWidget(wrappedLabel(translated(option.title), 3, width));
                if (option.description && *option.description)
                    one->addWidget(wrappedLabel(translated(option.description), 2, width));
                options->addLayout(one);
            }
            layout->addLayout(options);
        }
        return widget;
    });
    // The plain tool tip holds only the summary; a null summary leaves the existing tool tip as it
    // is.
    if (content.summary)
        button->setToolTip(translated(content.summary));
}

void SettingOperationPage::retranslateUi()
{
    for (const TextEntry& e : qAsConst(m_texts)) {
        // Entries with a null target or source are skipped.
        if (!e.target || !e.source)
            continue;
        const QString text = translated(e.source);
        // qobject_cast checks each target; an entry whose kind does not fit its target's type
        // changes nothing.
        switch (e.kind) {
        case CardTitle:
            if (auto* c = qobject_cast<UxCardExpander*>(e.target))
                c->setTitle(text);
            break;
        case ButtonText:
            if (auto* b = qobject_cast<QAbstractButton*>(e.target))
                b->setText(text);
            break;
        case LabelText:
            if (auto* l = qobject_cast<UxLabel*>(e.target))
                l->setText(text);
            break;
        case HintToolTip:
            if (auto* h = qobject_cast<UxHintButton*>(e.target))
                h->setToolTip(text);
            break;
        case SpinBoxSuffix:
            if (auto* s = qobject_cast<QDoubleSpinBox*>(e.target))
                s->setSuffix(text);
            break;
        }
    }
    // Only plain summaries need refreshing here; the structured widgets translate when they are
    // created.
    for (const auto& hint : qAsConst(m_structuredHints))
        if (hint.first && hint.second.summary)
            hint.first->setToolTip(translated(hint.second.summary));
    // Speed labels contain translated text ("%1 m/s" or "Invalid range"), so they are rebuilt as
    // well.
    updateSpeedLabel(m_keyboard);
    updateSpeedLabel(m_wheel);
    // Radio text widths change with the language, so widths are recomputed last.
    equalizeOptionWidths();
}

void SettingOperationPage::equalizeOptionWidths()
{
    // Example: if the widest size hint is 150, every two-choice button becomes 150 px wide; if all
    // are narrower than 128, they become 128 px.
    int width = kMinOptionWidth;
    for (UxRadioButton* b : qAsConst(m_twoChoiceButtons)) {
        // Drops the previous fixed width before the size hint is read.
        b->setMinimumWidth(0);
        b->setMaximumWidth(QWIDGETSIZE_MAX);
        width = qMax(width, b->sizeHint().width());
    }
    for (UxRadioButton* b : qAsConst(m_twoChoiceButtons))
        b->setFixedWidth(width);
}

void SettingOperationPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

QString SettingOperationPage::formatSpeed(float metresPerSecond) const
{
    // One decimal, e.g. 12.345 becomes "12.3 m/s" in the source language.
    return translated(QT_TRANSLATE_NOOP("SettingOperationPage", "%1 m/s")).arg(QString::number(double(metresPerSecond), 'f', 1));
}

float SettingOperationPage::absoluteOf(const SpeedBlock& b) const
{
    // Converts the slider position to m/s using the current spin box values.
    return os::absoluteFromPosition(b.absolute->value(), float(b.min->value()), float(b.max->value()));
}

void SettingOperationPage::updateSpeedLabel(SpeedBlock& b)
{
    if (!b.min || !b.speedValue)
        return;
    // Compared as float, the type settings() stores; equal bounds count as invalid too, e.g. min
    // 5.0 and max 5.0 show Invalid range.
    if (float(b.min->value()) >= float(b.max->value()))
        b.speedValue->setText(translated(QT_TRANSLATE_NOOP("SettingOperationPage", "Invalid range")));
    else
        b.speedValue->setText(formatSpeed(absoluteOf(b)));
}

void SettingOperationPage::updateSpeedModeState(SpeedBlock& b)
{
    // While Fit to Scene is checked only the percent controls are enabled; otherwise min, max, the
    // absolute slider and the speed label are.
    const bool percent = b.fit->isChecked();
    b.percent->setEnabled(percent);
    b.percentValue->setEnabled(percent);
    for (QWidget* w : {static_cast<QWidget*>(b.min), static_cast<QWidget*>(b.max), static_cast<QWidget*>(b.absolute),
                       static_cast<QWidget*>(b.speedValue)})
        w->setEnabled(!percent);
}

QList<QWidget*> SettingOperationPage::interactiveControls() const
{
    // Every control whose signals setControlSignalsBlocked must silence; labels are left out.
    QList<QWidget*> controls{m_navigationFeedback, m_orbitPitchLimit, m_orbitRotationCompensation, m_orbitZoomCompensation,
                             m_zoomLimitReminder, m_flyPitchLimit, m_flyHeightLocked};
    for (UxRadioButton* b : m_twoChoiceButtons)
        controls << b;
    controls << m_focusViewPlane << m_focusEqualDistance << m_focusLookAt;
    for (const SpeedBlock* s : {&m_keyboard, &m_wheel})
        controls << s->fit << s->actual;
    controls << m_orbitRotation.slider << m_orbitZoom.slider << m_flyRotation.slider << m_acceleration.slider;
    for (const SpeedBlock* s : {&m_keyboard, &m_wheel})
        controls << s->percent << s->absolute;
    for (const SpeedBlock* s : {&m_keyboard, &m_wheel})
        controls << s->min << s->max;
    return controls;
}

void SettingOperationPage::setControlSignalsBlocked(bool blocked)
{
    for (QWidget* w : interactiveControls())
        w->blockSignals(blocked);
}

OperationSettingsSnapshot SettingOperationPage::settings() const
{
    using Vcs = ViewControlSettingsManager;
    OperationSettingsSnapshot s;
    s.navigationFeedbackEnabled = m_navigationFeedback->isChecked();
    // The first button is Follows Drag Direction, so inversion is true when the second button is
    // checked.
    s.orbitYAxisInversion = !m_orbitPitchDirection.first->isChecked();
    s.orbitPitchAngleLimit = m_orbitPitchLimit->isChecked();
    s.orbitRotationDistanceCompensationEnabled = m_orbitRotationCompensation->isChecked();
    s.orbitZoomDistanceCompensationEnabled = m_orbitZoomCompensation->isChecked();
    s.orbitZoomLimitReminderEnabled = m_zoomLimitReminder->isChecked();
    s.wheelZoomDirection = m_wheelZoomDirection.first->isChecked() ? Vcs::Forward : Vcs::Backward;
    s.zoomAnchor = m_zoomAnchor.first->isChecked() ? Vcs::MousePoint : Vcs::ViewportCenter;
    s.rotateAnchor = m_rotateAnchor.first->isChecked() ? Vcs::MousePoint : Vcs::ViewportCenter;
    // When neither View Plane nor Look-at is checked the result is EqualDistanceFocus.
    s.orbitDoubleClickFocusMode = m_focusViewPlane->isChecked() ? Vcs::ViewPlaneFocus
                                  : m_focusLookAt->isChecked()  ? Vcs::LookAtFocus
                                                                : Vcs::EqualDistanceFocus;
    s.orbitRotationSensitivity = float(m_orbitRotation.slider->value());
    s.orbitZoomSensitivity = float(m_orbitZoom.slider->value());
    s.flyYAxisInversion = !m_flyPitchDirection.first->isChecked();
    s.flyPitchAngleLimit = m_flyPitchLimit->isChecked();
    s.flyHeightLocked = m_flyHeightLocked->isChecked();
    s.flyWheelSpeedDirection = m_flyWheelDirection.first->isChecked() ? Vcs::Forward : Vcs::Backward;
    s.flyRotationSensitivity = float(m_flyRotation.slider->value());
    // Slider 10..50 maps to a multiplier of 1.0..5.0, e.g. 25 gives 2.5.
    s.accelerationMultiplier = float(m_acceleration.slider->value()) / 10.0f;
    s.keyboardSpeedMode = m_keyboard.fit->isChecked() ? Vcs::Percent : Vcs::Absolute;
    s.keyboardSpeedPercent = m_keyboard.percent->value();
    s.keyboardSpeedMin = float(m_keyboard.min->value());
    s.keyboardSpeedMax = float(m_keyboard.max->value());
    // Stored as m/s computed from the slider position and the current min and max.
    s.keyboardSpeedAbsolute = absoluteOf(m_keyboard);
    s.wheelSpeedMode = m_wheel.fit->isChecked() ? Vcs::Percent : Vcs::Absolute;
    s.wheelSpeedPercent = m_wheel.percent->value();
    s.wheelSpeedMin = float(m_wheel.min->value());
    s.wheelSpeedMax = float(m_wheel.max->value());
    s.wheelSpeedAbsolute = absoluteOf(m_wheel);
    return s;
}

void SettingOperationPage::setSettings(const OperationSettingsSnapshot& s)
{
    using Vcs = ViewControlSettingsManager;
    // Signals stay blocked for the whole fill, so no changed is emitted and the value-label
    // lambdas do not run.
    setControlSignalsBlocked(true);
    m_navigationFeedback->setChecked(s.navigationFeedbackEnabled);
    m_orbitPitchLimit->setChecked(s.orbitPitchAngleLimit);
    m_orbitRotationCompensation->setChecked(s.orbitRotationDistanceCompensationEnabled);
    m_orbitZoomCompensation->setChecked(s.orbitZoomDistanceCompensationEnabled);
    m_zoomLimitReminder->setChecked(s.orbitZoomLimitReminderEnabled);
    m_flyPitchLimit->setChecked(s.flyPitchAngleLimit);
    m_flyHeightLocked->setChecked(s.flyHeightLocked);
    // Checking one button of an exclusive group unchecks the other.
    auto choose = [](TwoChoice& c, bool first) { (first ? c.first : c.second)->setChecked(true); };
    choose(m_orbitPitchDirection, !s.orbitYAxisInversion);
    choose(m_rotateAnchor, s.rotateAnchor == Vcs::MousePoint);
    choose(m_wheelZoomDirection, s.wheelZoomDirection == Vcs::Forward);
    choose(m_zoomAnchor, s.zoomAnchor == Vcs::MousePoint);
    choose(m_flyPitchDirection, !s.flyYAxisInversion);
    choose(m_flyWheelDirection, s.flyWheelSpeedDirection == Vcs::Forward);
    (s.orbitDoubleClickFocusMode == Vcs::ViewPlaneFocus       ? m_focusViewPlane
     : s.orbitDoubleClickFocusMode == Vcs::EqualDistanceFocus ? m_focusEqualDistance
                                                              : m_focusLookAt)
        ->setChecked(true);
    // Sets the label from the stored float with no decimals, since the blocked valueChanged lambda
    // cannot.
    auto sensitivity = [](SensitivityRow& r, float value) {
        r.slider->setValue(os::sensitivityPosition(value));
        r.value->setText(QString::number(double(value), 'f', 0));
    };
    sensitivity(m_orbitRotation, s.orbitRotationSensitivity);
    sensitivity(m_orbitZoom, s.orbitZoomSensitivity);
    sensitivity(m_flyRotation, s.flyRotationSensitivity);
    // accelerationPosition turns the multiplier into a slider position; the label shows the stored
    // value with one decimal.
    m_acceleration.slider->setValue(os::accelerationPosition(s.accelerationMultiplier));
    m_acceleration.value->setText(QString::number(double(s.accelerationMultiplier), 'f', 1));
    // Min and max are set before the absolute slider, and absolutePosition receives the same
    // stored min and max the spin boxes now hold.
    auto block = [this](SpeedBlock& b, Vcs::NavigationSpeedMode mode, int percent, float min, float max, float absolute) {
        (mode == Vcs::Percent ? b.fit : b.actual)->setChecked(true);
        b.percent->setValue(percent);
        b.percentValue->setText(QString::number(percent));
        b.min->setValue(double(min));
        b.max->setValue(double(max));
        b.absolute->setValue(os::absolutePosition(absolute, min, max));
        // Both calls are needed because the blocked signals skip the lambdas that normally do this
        // work.
        updateSpeedLabel(b);
        updateSpeedModeState(b);
    };
    block(m_keyboard, s.keyboardSpeedMode, s.keyboardSpeedPercent, s.keyboardSpeedMin, s.keyboardSpeedMax,
          s.keyboardSpeedAbsolute);
    block(m_wheel, s.wheelSpeedMode, s.wheelSpeedPercent, s.wheelSpeedMin, s.wheelSpeedMax, s.wheelSpeedAbsolute);
    // Unblocked only after both speed blocks are complete.
    setControlSignalsBlocked(false);
}

#include "moc_SettingOperationPage.cpp"
