#pragma once

#include "OperationSettingsSnapshot.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QButtonGroup;
class UxCardExpander;
class UxCheckBox;
class UxDoubleSpinBox;
class UxHintButton;
class UxLabel;
class UxRadioButton;
class UxSlider;

// The Operation page: orbit and fly navigation settings in three expandable cards. Its controls are the
// draft; `settings` reads them, `setSettings` shows a snapshot without emitting `changed`, and every user
// edit emits `changed`. Texts are kept in registries so a language change re-texts everything.
// GUI thread only.
class SettingOperationPage : public QWidget
{
    Q_OBJECT
public:
    enum TranslatableTextKind { CardTitle = 0, ButtonText = 1, LabelText = 2, HintToolTip = 3, SpinBoxSuffix = 4 };

    struct HintOption
    {
        const char* title = nullptr;
        const char* description = nullptr;
    };
    // The rich tool tip of a hint button; texts are untranslated sources of this page's context.
    struct HintToolTipContent
    {
        const char* summary = nullptr;
        QList<HintOption> options;
        int width = 360;  // 0 or less: 360
    };

    explicit SettingOperationPage(QWidget* parent = nullptr);
    ~SettingOperationPage() override;

    OperationSettingsSnapshot settings() const;
    void setSettings(const OperationSettingsSnapshot& s);
    void setControlSignalsBlocked(bool blocked);
    void bindStructuredHintToolTip(UxHintButton* button, const HintToolTipContent& content);

    // The range fields the panel checks (minimum strictly below maximum).
    UxDoubleSpinBox* keyboardSpeedMinSpinBox() const { return m_keyboard.min; }
    UxDoubleSpinBox* keyboardSpeedMaxSpinBox() const { return m_keyboard.max; }
    UxDoubleSpinBox* wheelSpeedMinSpinBox() const { return m_wheel.min; }
    UxDoubleSpinBox* wheelSpeedMaxSpinBox() const { return m_wheel.max; }
    QList<UxCardExpander*> cards() const { return m_cards; }
    // The interactive controls, for signal blocking: 7 check boxes, 19 radio buttons, 8 sliders, 4 spin boxes.
    QList<QWidget*> interactiveControls() const;

    QString formatSpeed(float metresPerSecond) const;

signals:
    void changed();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct TextEntry
    {
        QPointer<QObject> target;
        TranslatableTextKind kind;
        const char* source;
    };
    struct TwoChoice
    {
        UxRadioButton* first = nullptr;
        UxRadioButton* second = nullptr;
        QButtonGroup* group = nullptr;
    };
    struct SensitivityRow
    {
        UxSlider* slider = nullptr;
        UxLabel* value = nullptr;
    };
    struct SpeedBlock
    {
        UxRadioButton* fit = nullptr;
        UxRadioButton* actual = nullptr;
        QButtonGroup* group = nullptr;
        UxSlider* percent = nullptr;
        UxLabel* percentValue = nullptr;
        UxDoubleSpinBox* min = nullptr;
        UxDoubleSpinBox* max = nullptr;
        UxSlider* absolute = nullptr;
        UxLabel* speedValue = nullptr;
    };

    void setupUI();
    void retranslateUi();
    void registerText(QObject* target, TranslatableTextKind kind, const char* source);
    UxCheckBox* makeCheckBox(const char* text, const char* objectName);
    UxLabel* makeLabel(const char* text, int textStyle, int systemColor);
    UxHintButton* makeHint(const char* toolTip);
    QWidget* makeSection(const char* title, const QList<QLayout*>& rows);
    QLayout* checkRow(UxCheckBox* box, UxHintButton* hint);
    QLayout* labelledRow(const char* label, UxHintButton* hint, QLayout* control, int spacing = 4);
    QLayout* twoChoiceRow(TwoChoice& choice, const char* first, const char* second, const char* objectName);
    QLayout* sliderRow(SensitivityRow& row, int min, int max, const char* objectName, std::function<QString(int)> text);
    QLayout* speedBlock(SpeedBlock& block, const char* objectPrefix);
    void updateSpeedLabel(SpeedBlock& block);
    void updateSpeedModeState(SpeedBlock& block);
    float absoluteOf(const SpeedBlock& block) const;
    void equalizeOptionWidths();

    QList<TextEntry> m_texts;
    QList<QPair<QPointer<UxHintButton>, HintToolTipContent>> m_structuredHints;
    QList<UxCardExpander*> m_cards;
    QList<UxRadioButton*> m_twoChoiceButtons;

    UxCheckBox* m_navigationFeedback = nullptr;
    UxCheckBox* m_orbitPitchLimit = nullptr;
    UxCheckBox* m_orbitRotationCompensation = nullptr;  // hidden, carried through
    UxCheckBox* m_orbitZoomCompensation = nullptr;      // hidden, carried through
    UxCheckBox* m_zoomLimitReminder = nullptr;
    UxCheckBox* m_flyPitchLimit = nullptr;
    UxCheckBox* m_flyHeightLocked = nullptr;
    TwoChoice m_orbitPitchDirection;
    TwoChoice m_rotateAnchor;
    TwoChoice m_wheelZoomDirection;
    TwoChoice m_zoomAnchor;
    TwoChoice m_flyPitchDirection;
    TwoChoice m_flyWheelDirection;
    UxRadioButton* m_focusViewPlane = nullptr;
    UxRadioButton* m_focusEqualDistance = nullptr;
    UxRadioButton* m_focusLookAt = nullptr;
    QButtonGroup* m_focusGroup = nullptr;
    SensitivityRow m_orbitRotation;
    SensitivityRow m_orbitZoom;
    SensitivityRow m_flyRotation;
    SensitivityRow m_acceleration;
    SpeedBlock m_keyboard;
    SpeedBlock m_wheel;
};
