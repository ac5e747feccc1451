/*
 * Holds the navigation preferences of the 3D canvas: on/off switches, four small enumerations,
 * sensitivities, an acceleration multiplier, and two speed groups (keyboard and wheel). The two
 * speed groups share one structure and one set of helpers. Values start from the Default
 * constants, are read from a QSettings reader by loadFromSettings, and are written to a text
 * stream by appendToStream; enumerations pass to and from the file as text through the
 * ToString/FromString pairs. Each setter stores a normalised value through setValue, which on a
 * change requests a save through the injected requester and emits the matching signal. The
 * wheel-step adjusters change a value from mouse-wheel input and report whether it moved.
 */
#pragma once

#include <QObject>

#include <functional>

class QSettings;
class QTextStream;
namespace prefstore { class IniBlockWriter; }

// Navigation preferences of the 3D canvas: sections [Interaction], [OrbitMode] and [FlyMode]. Older
// keys ([Common] MouseSensitivity, [FlyMode] DefaultSpeed*) are read only as defaults of their
// successors and never written.
class ViewControlSettingsManager : public QObject
{
    Q_OBJECT
public:
    // All four enumerations use qint32 with explicit values from 0. Because setters clamp to the
    // nearest end, a Direction of 7 is stored as Backward (1) and -3 as Forward (0).
    enum Direction : qint32 { Forward = 0, Backward = 1 };
    // Q_ENUM registers each enumeration with the meta-object system, so its values can travel in
    // the signals below and be looked up by name.
    Q_ENUM(Direction)
    enum Anchor : qint32 { MousePoint = 0, ViewportCenter = 1 };
    Q_ENUM(Anchor)
    enum OrbitDoubleClickFocusMode : qint32 { ViewPlaneFocus = 0, EqualDistanceFocus = 1, LookAtFocus = 2 };
    Q_ENUM(OrbitDoubleClickFocusMode)
    enum NavigationSpeedMode : qint32 { Percent = 0, Absolute = 1 };
    Q_ENUM(NavigationSpeedMode)

    static constexpr bool DefaultNavigationFeedbackEnabled = true;
    static constexpr bool DefaultOrbitYAxisInversion = false;
    static constexpr bool DefaultOrbitPitchAngleLimit = true;
    static constexpr bool DefaultOrbitRotationDistanceCompensationEnabled = true;
    static constexpr bool DefaultOrbitZoomDistanceCompensationEnabled = true;
    static constexpr bool DefaultOrbitZoomLimitReminderEnabled = true;
    static constexpr Direction DefaultWheelZoomDirectionValue = Forward;
    static constexpr Anchor DefaultZoomAnchorValue = MousePoint;
    static constexpr Anchor DefaultRotateAnchorValue = MousePoint;
    static constexpr OrbitDoubleClickFocusMode DefaultOrbitDoubleClickFocusModeValue = LookAtFocus;
    // The rotation sensitivities default to 50, the midpoint of the 0 to 100 span given by
    // MinRotationSensitivity and MaxRotationSensitivity.
    static constexpr float DefaultOrbitRotationSensitivity = 50.0f;
    static constexpr float DefaultOrbitZoomSensitivity = 50.0f;
    static constexpr float DefaultFlyRotationSensitivity = 50.0f;
    static constexpr bool DefaultFlyYAxisInversion = false;
    static constexpr bool DefaultFlyPitchAngleLimit = true;
    static constexpr bool DefaultFlyHeightLocked = false;
    static constexpr Direction DefaultFlyWheelSpeedDirectionValue = Forward;
    // The default multiplier of 2 lies inside the 1 to 5 span of MinAccelerationMultiplier and
    // MaxAccelerationMultiplier.
    static constexpr float DefaultAccelerationMultiplier = 2.0f;
    static constexpr NavigationSpeedMode DefaultKeyboardNavigationDefaultSpeedModeValue = Percent;
    static constexpr NavigationSpeedMode DefaultWheelNavigationDefaultSpeedModeValue = Percent;
    // Both percent defaults of 50 sit at the midpoint of the 0 to 100 percent span.
    static constexpr int DefaultKeyboardNavigationDefaultSpeedPercent = 50;
    static constexpr int DefaultWheelNavigationDefaultSpeedPercent = 50;
    // The default absolute speed of 2 lies between the default limits 0.5 and 10, and those limits
    // lie inside the 0.1 to 9999 span allowed for a limit.
    static constexpr float DefaultKeyboardNavigationDefaultSpeed = 2.0f;
    static constexpr float DefaultWheelNavigationDefaultSpeed = 2.0f;
    static constexpr float DefaultKeyboardNavigationDefaultSpeedMin = 0.5f;
    static constexpr float DefaultWheelNavigationDefaultSpeedMin = 0.5f;
    static constexpr float DefaultKeyboardNavigationDefaultSpeedMax = 10.0f;
    static constexpr float DefaultWheelNavigationDefaultSpeedMax = 10.0f;
    static constexpr float MinRotationSensitivity = 0.0f;
    static constexpr float MaxRotationSensitivity = 100.0f;
    static constexpr float MinAccelerationMultiplier = 1.0f;
    static constexpr float MaxAccelerationMultiplier = 5.0f;
    static constexpr int MinNavigationDefaultSpeedPercent = 0;
    static constexpr int MaxNavigationDefaultSpeedPercent = 100;
    static constexpr float MinNavigationDefaultSpeedLimit = 0.1f;
    static constexpr float MaxNavigationDefaultSpeedLimit = 9999.0f;

    // The save path arrives as a callback kept in m_saveRequester, so the manager writes no file
    // itself.
    explicit ViewControlSettingsManager(std::function<void()> saveRequester, QObject* parent = nullptr);
    // Returns the process-wide manager; by the store's contract, the first access to any manager
    // loads the settings file.
    static ViewControlSettingsManager* instance();

    void loadFromSettings(QSettings& settings);
    void appendToStream(QTextStream& stream) const;

    // These are the text forms used in the file. Each FromString is handed a fallback for text it
    // does not map, so a misspelled entry in the file need not stop loading.
    static QString directionToString(Direction value);
    static Direction directionFromString(const QString& text, Direction fallback);
    static QString anchorToString(Anchor value);
    static Anchor anchorFromString(const QString& text, Anchor fallback);
    static QString orbitDoubleClickFocusModeToString(OrbitDoubleClickFocusMode value);
    static OrbitDoubleClickFocusMode orbitDoubleClickFocusModeFromString(const QString& text,
                                                                         OrbitDoubleClickFocusMode fallback);
    static QString navigationSpeedModeToString(NavigationSpeedMode value);
    static NavigationSpeedMode navigationSpeedModeFromString(const QString& text, NavigationSpeedMode fallback);

    bool getNavigationFeedbackEnabled() const { return m_navigationFeedbackEnabled; }
    bool getOrbitYAxisInversion() const { return m_orbitYAxisInversion; }
    bool getOrbitPitchAngleLimit() const { return m_orbitPitchAngleLimit; }
    bool getOrbitRotationDistanceCompensationEnabled() const { return m_orbitRotationDistanceCompensationEnabled; }
    bool getOrbitZoomDistanceCompensationEnabled() const { return m_orbitZoomDistanceCompensationEnabled; }
    bool getOrbitZoomLimitReminderEnabled() const { return m_orbitZoomLimitReminderEnabled; }
    Direction getWheelZoomDirection() const { return m_wheelZoomDirection; }
    Anchor getZoomAnchor() const { return m_zoomAnchor; }
    Anchor getRotateAnchor() const { return m_rotateAnchor; }
    OrbitDoubleClickFocusMode getOrbitDoubleClickFocusMode() const { return m_orbitDoubleClickFocusMode; }
    float getOrbitRotationSensitivity() const { return m_orbitRotationSensitivity; }
    float getOrbitZoomSensitivity() const { return m_orbitZoomSensitivity; }
    bool getFlyYAxisInversion() const { return m_flyYAxisInversion; }
    bool getFlyPitchAngleLimit() const { return m_flyPitchAngleLimit; }
    bool getFlyHeightLocked() const { return m_flyHeightLocked; }
    Direction getFlyWheelSpeedDirection() const { return m_flyWheelSpeedDirection; }
    float getFlyRotationSensitivity() const { return m_flyRotationSensitivity; }
    float getAccelerationMultiplier() const { return m_accelerationMultiplier; }
    // The speed getters read the two SpeedGroup members; the Absolute getters return the group's
    // speed field.
    NavigationSpeedMode getKeyboardNavigationDefaultSpeedMode() const { return m_keyboard.mode; }
    int getKeyboardNavigationDefaultSpeedPercent() const { return m_keyboard.percent; }
    float getKeyboardNavigationDefaultSpeedMin() const { return m_keyboard.min; }
    float getKeyboardNavigationDefaultSpeedMax() const { return m_keyboard.max; }
    float getKeyboardNavigationDefaultSpeedAbsolute() const { return m_keyboard.speed; }
    NavigationSpeedMode getWheelNavigationDefaultSpeedMode() const { return m_wheel.mode; }
    int getWheelNavigationDefaultSpeedPercent() const { return m_wheel.percent; }
    float getWheelNavigationDefaultSpeedMin() const { return m_wheel.min; }
    float getWheelNavigationDefaultSpeedMax() const { return m_wheel.max; }
    float getWheelNavigationDefaultSpeedAbsolute() const { return m_wheel.speed; }

    void setNavigationFeedbackEnabled(bool value);
    void setOrbitYAxisInversion(bool value);
    void setOrbitPitchAngleLimit(bool value);
    void setOrbitRotationDistanceCompensationEnabled(bool value);
    void setOrbitZoomDistanceCompensationEnabled(bool value);
    void setOrbitZoomLimitReminderEnabled(bool value);
    // Enumeration setters clamp a value outside the enumeration to its nearest end.
    void setWheelZoomDirection(Direction value);
    void setZoomAnchor(Anchor value);
    void setRotateAnchor(Anchor value);
    void setOrbitDoubleClickFocusMode(OrbitDoubleClickFocusMode value);
    void setOrbitRotationSensitivity(float value);
    void setOrbitZoomSensitivity(float value);
    void setFlyYAxisInversion(bool value);
    void setFlyPitchAngleLimit(bool value);
    void setFlyHeightLocked(bool value);
    void setFlyWheelSpeedDirection(Direction value);
    void setFlyRotationSensitivity(float value);
    void setAccelerationMultiplier(float value);
    void setKeyboardNavigationDefaultSpeedMode(NavigationSpeedMode value);
    void setKeyboardNavigationDefaultSpeedPercent(int value);
    void setKeyboardNavigationDefaultSpeedAbsolute(float value);
    // Takes both limits in one call, matching the single range signal that reports both.
    void setKeyboardNavigationDefaultSpeedRange(float minValue, float maxValue);
    void setWheelNavigationDefaultSpeedMode(NavigationSpeedMode value);
    void setWheelNavigationDefaultSpeedPercent(int value);
    void setWheelNavigationDefaultSpeedAbsolute(float value);
    void setWheelNavigationDefaultSpeedRange(float minValue, float maxValue);

    // Mouse-wheel adjustments; true when the held value changed.
    bool adjustKeyboardNavigationDefaultSpeedByWheelSteps(int steps);
    bool adjustWheelNavigationDefaultSpeedByWheelSteps(int steps);
    bool adjustOrbitZoomSensitivityByWheelSteps(int steps);

signals:
    void navigationFeedbackEnabledChanged(bool value);
    void orbitYAxisInversionChanged(bool value);
    void orbitPitchAngleLimitChanged(bool value);
    void orbitRotationDistanceCompensationEnabledChanged(bool value);
    void orbitZoomDistanceCompensationEnabledChanged(bool value);
    void orbitZoomLimitReminderEnabledChanged(bool value);
    // Enumeration signals name their types fully qualified, so the signature moc records matches
    // what string-based connections and queued delivery look up.
    void wheelZoomDirectionChanged(ViewControlSettingsManager::Direction value);
    void zoomAnchorChanged(ViewControlSettingsManager::Anchor value);
    void rotateAnchorChanged(ViewControlSettingsManager::Anchor value);
    void orbitDoubleClickFocusModeChanged(ViewControlSettingsManager::OrbitDoubleClickFocusMode value);
    void orbitRotationSensitivityChanged(float value);
    void orbitZoomSensitivityChanged(float value);
    void flyYAxisInversionChanged(bool value);
    void flyPitchAngleLimitChanged(bool value);
    void flyHeightLockedChanged(bool value);
    void flyWheelSpeedDirectionChanged(ViewControlSettingsManager::Direction value);
    void flyRotationSensitivityChanged(float value);
    void accelerationMultiplierChanged(float value);
    void keyboardNavigationDefaultSpeedModeChanged(ViewControlSettingsManager::NavigationSpeedMode value);
    void keyboardNavigationDefaultSpeedPercentChanged(int value);
    void keyboardNavigationDefaultSpeedAbsoluteChanged(float value);
    // One signal carries both limits, so a listener sees a new minimum together with its matching
    // maximum.
    void keyboardNavigationDefaultSpeedRangeChanged(float minValue, float maxValue);
    void wheelNavigationDefaultSpeedModeChanged(ViewControlSettingsManager::NavigationSpeedMode value);
    void wheelNavigationDefaultSpeedPercentChanged(int value);
    void wheelNavigationDefaultSpeedAbsoluteChanged(float value);
    void wheelNavigationDefaultSpeedRangeChanged(float minValue, float maxValue);

private:
    // Lets SettingsStore call writeBlock and assignFrom when it writes the whole file or takes
    // over a freshly read copy.
    friend class SettingsStore;

    // One speed group (keyboard or wheel): mode, absolute speed, percent, minimum, maximum.
    struct SpeedGroup
    {
        // m_keyboard and m_wheel aggregate-initialise the group in this declaration order: mode,
        // speed, percent, min, max. Swapping two float fields would still compile and would
        // silently move default values into the wrong members.
        NavigationSpeedMode mode;
        float speed;
        int percent;
        float min;
        float max;
    };
    // A SpeedSignals value lets one shared helper emit either the keyboard or the wheel signals.
    // keyboardSignals and wheelSignals pick the set for each group.
    struct SpeedSignals;
    static const SpeedSignals& keyboardSignals();
    static const SpeedSignals& wheelSignals();

    float clampFloat(float value, float minValue, float maxValue) const;
    void requestSave();
    void writeBlock(prefstore::IniBlockWriter& writer) const;
    void assignFrom(const ViewControlSettingsManager& other);

    // Stores a normalised value (floats compared fuzzily); when it changed, saves and signals.
    template <typename T, typename Signal>
    bool setValue(T& member, const T& value, Signal signal);
    // These are shared by the keyboard and wheel setters. Each takes the group to change and the
    // signal set to emit, so both groups follow one code path.
    bool setSpeedAbsolute(SpeedGroup& group, float value, const SpeedSignals& sig);
    void setSpeedRange(SpeedGroup& group, float minValue, float maxValue, const SpeedSignals& sig);
    bool adjustSpeedByWheelSteps(SpeedGroup& group, int steps, const SpeedSignals& sig);
    void assignSpeedGroup(SpeedGroup& group, const SpeedGroup& other, const SpeedSignals& sig);
    // Static, so it fills a bare SpeedGroup from the reader and has no manager whose signals it
    // could emit or whose save it could request. legacyPrefix points at the older key family.
    static void readSpeedGroup(QSettings& settings, const QString& prefix, SpeedGroup& group,
                               const QString& legacyPrefix);
    void writeSpeedGroup(prefstore::IniBlockWriter& writer, const QString& prefix, const QString& label,
                         const SpeedGroup& group) const;

    std::function<void()> m_saveRequester;
    bool m_applying = false;

    // Members start at the Default constants, so a manager that has not loaded the file reports
    // the defaults.
    bool m_navigationFeedbackEnabled = DefaultNavigationFeedbackEnabled;
    bool m_orbitYAxisInversion = DefaultOrbitYAxisInversion;
    bool m_orbitPitchAngleLimit = DefaultOrbitPitchAngleLimit;
    bool m_orbitRotationDistanceCompensationEnabled = DefaultOrbitRotationDistanceCompensationEnabled;
    bool m_orbitZoomDistanceCompensationEnabled = DefaultOrbitZoomDistanceCompensationEnabled;
    bool m_orbitZoomLimitReminderEnabled = DefaultOrbitZoomLimitReminderEnabled;
    Direction m_wheelZoomDirection = DefaultWheelZoomDirectionValue;
    Anchor m_zoomAnchor = DefaultZoomAnchorValue;
    Anchor m_rotateAnchor = DefaultRotateAnchorValue;
    OrbitDoubleClickFocusMode m_orbitDoubleClickFocusMode = DefaultOrbitDoubleClickFocusModeValue;
    float m_orbitRotationSensitivity = DefaultOrbitRotationSensitivity;
    float m_orbitZoomSensitivity = DefaultOrbitZoomSensitivity;
    bool m_flyYAxisInversion = DefaultFlyYAxisInversion;
    bool m_flyPitchAngleLimit = DefaultFlyPitchAngleLimit;
    bool m_flyHeightLocked = DefaultFlyHeightLocked;
    Direction m_flyWheelSpeedDirection = DefaultFlyWheelSpeedDirectionValue;
    float m_flyRotationSensitivity = DefaultFlyRotationSensitivity;
    float m_accelerationMultiplier = DefaultAccelerationMultiplier;
    // The braced list follows SpeedGroup's field order: Percent mode, speed 2.0, 50 percent, then
    // limits 0.5 and 10.0.
    SpeedGroup m_keyboard{DefaultKeyboardNavigationDefaultSpeedModeValue, DefaultKeyboardNavigationDefaultSpeed,
                          DefaultKeyboardNavigationDefaultSpeedPercent, DefaultKeyboardNavigationDefaultSpeedMin,
                          DefaultKeyboardNavigationDefaultSpeedMax};
    SpeedGroup m_wheel{DefaultWheelNavigationDefaultSpeedModeValue, DefaultWheelNavigationDefaultSpeed,
                       DefaultWheelNavigationDefaultSpeedPercent, DefaultWheelNavigationDefaultSpeedMin,
                       DefaultWheelNavigationDefaultSpeedMax};
};
