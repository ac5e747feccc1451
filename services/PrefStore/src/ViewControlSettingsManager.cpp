/*
 * Holds the orbit, fly and navigation-speed settings of the view, reads them leniently from the
 * settings file, writes them back with explanatory comments and emits a change signal per value.
 * Enumerations are spelled through small text tables, unknown spellings fall back to a fixed
 * value, and numbers are clamped on load and in each setter. The keyboard and wheel speeds share
 * one SpeedGroup layout and one set of routines that pick the right signals from a SpeedSignals
 * table. Changes request a save through the requester given at construction, except while
 * assignFrom() copies another manager's values in.
 */
#include "ViewControlSettingsManager.h"

#include "IniBlockWriter.h"
#include "SettingChange.h"
#include "SettingsForms.h"
#include "SettingsStore.h"

#include <QSettings>
#include <QTextStream>
#include <QtGlobal>

#include <cmath>

using VC = ViewControlSettingsManager;
using prefstore::enumFromText;
using prefstore::enumText;
using prefstore::iniText;

// Member pointers to the four change signals of one speed group, so the speed routines serve
// keyboard and wheel alike.
struct ViewControlSettingsManager::SpeedSignals
{
    void (VC::*mode)(VC::NavigationSpeedMode);
    void (VC::*percent)(int);
    void (VC::*absolute)(float);
    void (VC::*range)(float, float);
};

// Built once on first use and returned by reference; wheelSignals() does the same for the wheel
// group.
const VC::SpeedSignals& VC::keyboardSignals()
{
    static const VC::SpeedSignals s{&VC::keyboardNavigationDefaultSpeedModeChanged,
                                    &VC::keyboardNavigationDefaultSpeedPercentChanged,
                                    &VC::keyboardNavigationDefaultSpeedAbsoluteChanged,
                                    &VC::keyboardNavigationDefaultSpeedRangeChanged};
    return s;
}

const VC::SpeedSignals& VC::wheelSignals()
{
    static const VC::SpeedSignals s{&VC::wheelNavigationDefaultSpeedModeChanged,
                                    &VC::wheelNavigationDefaultSpeedPercentChanged,
                                    &VC::wheelNavigationDefaultSpeedAbsoluteChanged,
                                    &VC::wheelNavigationDefaultSpeedRangeChanged};
    return s;
}

namespace {

template <typename E>
E clampEnum(E value, E first, E last)
{
    // Bounds the underlying integer, so a value cast from an integer above last becomes last; the
    // result is an enumerator only when first..last are contiguous.
    return static_cast<E>(qBound(static_cast<qint32>(first), static_cast<qint32>(value), static_cast<qint32>(last)));
}

// Takes qint64 so percent plus wheel steps cannot overflow int before bounding; a sum above the
// maximum becomes the maximum.
int clampPercent(qint64 value)
{
    return static_cast<int>(qBound<qint64>(VC::MinNavigationDefaultSpeedPercent, value, VC::MaxNavigationDefaultSpeedPercent));
}

// Bounds are checked lower first: NaN and values below minValue give minValue, and anything above
// maxValue, infinity included, gives maxValue.
float clampTo(float value, float minValue, float maxValue)
{
    if (std::isnan(value) || value < minValue)
        return minValue; // NaN would be written as text that reads back as 0
    return value > maxValue ? maxValue : value;
}

float readFloat(QSettings& settings, const QString& key, const QVariant& fallback)
{
    // QVariant::toFloat() yields 0 for text that is not a number, and the callers' clamps then
    // raise it to their minimum.
    return settings.value(key, fallback).toFloat();
}

// The first row of a table is the spelling written; lookups by text match exactly, case included.
const prefstore::EnumText<VC::Direction> kDirections[] = {{VC::Forward, "Forward"}, {VC::Backward, "Backward"}};
const prefstore::EnumText<VC::Anchor> kAnchors[] = {{VC::MousePoint, "MousePoint"}, {VC::ViewportCenter, "ViewportCenter"}};
const prefstore::EnumText<VC::OrbitDoubleClickFocusMode> kFocusModes[] = {
    {VC::ViewPlaneFocus, "ViewPlaneFocus"}, {VC::EqualDistanceFocus, "EqualDistanceFocus"}, {VC::LookAtFocus, "LookAtFocus"}};
const prefstore::EnumText<VC::NavigationSpeedMode> kSpeedModes[] = {{VC::Percent, "Percent"}, {VC::Absolute, "Absolute"}};

} // namespace

ViewControlSettingsManager::ViewControlSettingsManager(std::function<void()> saveRequester, QObject* parent)
    : QObject(parent), m_saveRequester(std::move(saveRequester))
{
    // Registered so the enum values can travel in QVariant and queued signal connections.
    qRegisterMetaType<Direction>("ViewControlSettingsManager::Direction");
    qRegisterMetaType<Anchor>("ViewControlSettingsManager::Anchor");
    qRegisterMetaType<OrbitDoubleClickFocusMode>("ViewControlSettingsManager::OrbitDoubleClickFocusMode");
    qRegisterMetaType<NavigationSpeedMode>("ViewControlSettingsManager::NavigationSpeedMode");
}

ViewControlSettingsManager* ViewControlSettingsManager::instance()
{
    // One process-wide manager that saves through SettingsStore::save(); ensureInitialized() is
    // skipped during the first load to stop re-entry.
    static ViewControlSettingsManager* manager = new ViewControlSettingsManager([] { SettingsStore::save(); });
    if (!SettingsStore::isInitializing())
        SettingsStore::ensureInitialized();
    return manager;
}

// An unknown Direction is written as Forward; the text forward in lower case reads back as the
// fallback, since matching is exact.
QString VC::directionToString(Direction value) { return enumText(value, kDirections, Forward); }
VC::Direction VC::directionFromString(const QString& text, Direction fallback) { return enumFromText(text, kDirections, fallback); }
QString VC::anchorToString(Anchor value) { return enumText(value, kAnchors, MousePoint); }
VC::Anchor VC::anchorFromString(const QString& text, Anchor fallback) { return enumFromText(text, kAnchors, fallback); }
QString VC::orbitDoubleClickFocusModeToString(OrbitDoubleClickFocusMode value) { return enumText(value, kFocusModes, LookAtFocus); }

VC::OrbitDoubleClickFocusMode VC::orbitDoubleClickFocusModeFromString(const QString& text,
                                                                      OrbitDoubleClickFocusMode fallback)
{
    return enumFromText(text, kFocusModes, fallback);
}

QString VC::navigationSpeedModeToString(NavigationSpeedMode value) { return enumText(value, kSpeedModes, Percent); }

VC::NavigationSpeedMode VC::navigationSpeedModeFromString(const QString& text, NavigationSpeedMode fallback)
{
    return enumFromText(text, kSpeedModes, fallback);
}

float VC::clampFloat(float value, float minValue, float maxValue) const
{
    return clampTo(value, minValue, maxValue);
}

// Asks for a save unless there is no requester or assignFrom() is copying values in.
void VC::requestSave()
{
    if (m_saveRequester && !m_applying)
        m_saveRequester();
}

template <typename T, typename Signal>
bool VC::setValue(T& member, const T& value, Signal signal)
{
    // Runs prefstore::changeSetting with requestSave() as its callback and returns its result.
    return prefstore::changeSetting(*this, member, value, signal, [this] { requestSave(); });
}

// group arrives holding the program defaults, which serve both as fallbacks and as the range used
// when the file's range is unusable.
void VC::readSpeedGroup(QSettings& settings, const QString& prefix, SpeedGroup& group, const QString& legacyPrefix)
{
    const QString base = QStringLiteral("FlyMode/%1NavigationDefaultSpeed").arg(prefix);
    // A key missing under its new name falls back to legacyPrefix plus the suffix, for example
    // FlyMode/DefaultSpeedMin, then to the program default; the empty suffix makes legacyPrefix
    // itself the old speed key.
    auto fallback = [&](const char* legacySuffix, const QVariant& programDefault) {
        if (legacyPrefix.isEmpty())
            return programDefault;
        return settings.value(legacyPrefix + QLatin1String(legacySuffix), programDefault);
    };
    const SpeedGroup defaults = group;
    group.mode = navigationSpeedModeFromString(
        iniText(settings.value(base + QLatin1String("Mode"), fallback("Mode", QStringLiteral("Percent")))), Percent);
    group.percent = clampPercent(settings.value(base + QLatin1String("Percent"),
                                                fallback("Percent", defaults.percent)).toInt());
    const float limitMin = MinNavigationDefaultSpeedLimit, limitMax = MaxNavigationDefaultSpeedLimit;
    group.min = clampTo(readFloat(settings, base + QLatin1String("Min"), fallback("Min", defaults.min)),
                                 limitMin, limitMax);
    group.max = clampTo(readFloat(settings, base + QLatin1String("Max"), fallback("Max", defaults.max)),
                                 limitMin, limitMax);
    // Both bounds are clamped first; if max is still not above min, for example Min 50 and Max 20,
    // both go back to the defaults together.
    if (!(group.max > group.min)) {
        group.min = defaults.min;
        group.max = defaults.max;
    }
    // The speed key has no suffix and is clamped into the range just settled, so after a load the
    // speed lies within min..max.
    group.speed = clampTo(readFloat(settings, base, fallback("", defaults.speed)), group.min, group.max);
}

void VC::loadFromSettings(QSettings& settings)
{
    // Common/MouseSensitivity scaled by 50, so 1.2 gives 60, is the fallback for both rotation
    // sensitivities when their own keys are missing.
    const float legacy = settings.value(QStringLiteral("Common/MouseSensitivity"), 1.0).toFloat() * 50.0f;

    // Keys inside a group are relative to the section; the groups are closed before
    // readSpeedGroup(), which uses full paths.
    settings.beginGroup(QStringLiteral("Interaction"));
    m_navigationFeedbackEnabled = settings.value(QStringLiteral("NavigationFeedbackEnabled"), DefaultNavigationFeedbackEnabled).toBool();
    settings.endGroup();

    settings.beginGroup(QStringLiteral("OrbitMode"));
    m_orbitYAxisInversion = settings.value(QStringLiteral("YAxisInversion"), DefaultOrbitYAxisInversion).toBool();
    m_orbitPitchAngleLimit = settings.value(QStringLiteral("PitchAngleLimit"), DefaultOrbitPitchAngleLimit).toBool();
    m_orbitRotationDistanceCompensationEnabled = settings.value(QStringLiteral("RotationDistanceCompensationEnabled"),
                                                                DefaultOrbitRotationDistanceCompensationEnabled).toBool();
    m_orbitZoomDistanceCompensationEnabled = settings.value(QStringLiteral("ZoomDistanceCompensationEnabled"),
                                                            DefaultOrbitZoomDistanceCompensationEnabled).toBool();
    m_orbitZoomLimitReminderEnabled = settings.value(QStringLiteral("ZoomLimitReminderEnabled"),
                                                     DefaultOrbitZoomLimitReminderEnabled).toBool();
    m_wheelZoomDirection = directionFromString(iniText(settings.value(QStringLiteral("WheelZoomDirection"), QStringLiteral("Forward"))), Forward);
    m_zoomAnchor = anchorFromString(iniText(settings.value(QStringLiteral("ZoomAnchor"), QStringLiteral("MousePoint"))), MousePoint);
    m_rotateAnchor = anchorFromString(iniText(settings.value(QStringLiteral("RotateAnchor"), QStringLiteral("MousePoint"))), MousePoint);
    m_orbitDoubleClickFocusMode = orbitDoubleClickFocusModeFromString(
        iniText(settings.value(QStringLiteral("DoubleClickFocusMode"), QStringLiteral("LookAtFocus"))), LookAtFocus);
    m_orbitRotationSensitivity = clampFloat(readFloat(settings, QStringLiteral("RotationSensitivity"), legacy),
                                            MinRotationSensitivity, MaxRotationSensitivity);
    // Zoom sensitivity is clamped to the rotation-sensitivity limits.
    m_orbitZoomSensitivity = clampFloat(readFloat(settings, QStringLiteral("ZoomSensitivity"), DefaultOrbitZoomSensitivity),
                                        MinRotationSensitivity, MaxRotationSensitivity);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("FlyMode"));
    m_flyYAxisInversion = settings.value(QStringLiteral("YAxisInversion"), DefaultFlyYAxisInversion).toBool();
    m_flyPitchAngleLimit = settings.value(QStringLiteral("PitchAngleLimit"), DefaultFlyPitchAngleLimit).toBool();
    m_flyHeightLocked = settings.value(QStringLiteral("HeightLocked"), DefaultFlyHeightLocked).toBool();
    m_flyWheelSpeedDirection = directionFromString(iniText(settings.value(QStringLiteral("FlyWheelSpeedDirection"), QStringLiteral("Forward"))), Forward);
    m_flyRotationSensitivity = clampFloat(readFloat(settings, QStringLiteral("RotationSensitivity"), legacy),
                                          MinRotationSensitivity, MaxRotationSensitivity);
    m_accelerationMultiplier = clampFloat(readFloat(settings, QStringLiteral("AccelerationMultiplier"), DefaultAccelerationMultiplier),
                                          MinAccelerationMultiplier, MaxAccelerationMultiplier);
    settings.endGroup();

    // Reset to program defaults first, because readSpeedGroup() takes its fallbacks from the group
    // given; the wheel group has no legacy keys.
    m_keyboard = SpeedGroup{Percent, DefaultKeyboardNavigationDefaultSpeed, DefaultKeyboardNavigationDefaultSpeedPercent,
                            DefaultKeyboardNavigationDefaultSpeedMin, DefaultKeyboardNavigationDefaultSpeedMax};
    readSpeedGroup(settings, QStringLiteral("Keyboard"), m_keyboard, QStringLiteral("FlyMode/DefaultSpeed"));
    m_wheel = SpeedGroup{Percent, DefaultWheelNavigationDefaultSpeed, DefaultWheelNavigationDefaultSpeedPercent,
                         DefaultWheelNavigationDefaultSpeedMin, DefaultWheelNavigationDefaultSpeedMax};
    readSpeedGroup(settings, QStringLiteral("Wheel"), m_wheel, QString());
}

void VC::appendToStream(QTextStream& stream) const
{
    prefstore::IniBlockWriter writer(&stream);
    writeBlock(writer);
}

// Range before speed, each with a comment; these keys land in the FlyMode section opened by
// writeBlock(), matching the FlyMode/ paths readSpeedGroup() reads.
void VC::writeSpeedGroup(prefstore::IniBlockWriter& w, const QString& prefix, const QString& label,
                         const SpeedGroup& group) const
{
    const QString key = prefix + QStringLiteral("NavigationDefaultSpeed");
    w.comment(QStringLiteral("; %1移动速度模式：Percent（场景自适应）/ Absolute（实际速度）").arg(label));
    w.text(key + QStringLiteral("Mode"), navigationSpeedModeToString(group.mode));
    w.comment(QStringLiteral("; %1移动场景自适应速度调节值：0 ~ 100").arg(label));
    w.integer(key + QStringLiteral("Percent"), group.percent);
    w.comment(QStringLiteral("; %1移动实际速度下限（m/s）：0.1 ~ 9999.0，必须小于 %2Max").arg(label, key));
    w.real(key + QStringLiteral("Min"), group.min);
    w.comment(QStringLiteral("; %1移动实际速度上限（m/s）：0.1 ~ 9999.0，必须大于 %2Min").arg(label, key));
    w.real(key + QStringLiteral("Max"), group.max);
    w.comment(QStringLiteral("; %1移动实际速度当前值（m/s）：%2Min ~ %2Max").arg(label, key));
    w.real(key, group.speed);
}

// Section and key names must match loadFromSettings(), or a value would not survive a save and
// reload, and the store compares the written values to find changes.
void VC::writeBlock(prefstore::IniBlockWriter& w) const
{
    w.section(QStringLiteral("Interaction"));
    w.comment(QStringLiteral("; 交互反馈图标显示：true / false"));
    w.boolean(QStringLiteral("NavigationFeedbackEnabled"), m_navigationFeedbackEnabled);
    w.emptyLine();

    w.section(QStringLiteral("OrbitMode"));
    w.comment(QStringLiteral("; 反转上下拖动方向：true / false"));
    w.boolean(QStringLiteral("YAxisInversion"), m_orbitYAxisInversion);
    w.comment(QStringLiteral("; 防止视角翻转：true / false"));
    w.boolean(QStringLiteral("PitchAngleLimit"), m_orbitPitchAngleLimit);
    w.comment(QStringLiteral("; 远近旋转手感一致：true / false"));
    w.boolean(QStringLiteral("RotationDistanceCompensationEnabled"), m_orbitRotationDistanceCompensationEnabled);
    w.comment(QStringLiteral("; 远近缩放手感一致：true / false"));
    w.boolean(QStringLiteral("ZoomDistanceCompensationEnabled"), m_orbitZoomDistanceCompensationEnabled);
    w.comment(QStringLiteral("; 缩放触达最小距离时提示 Alt+滚轮前进：true / false"));
    w.boolean(QStringLiteral("ZoomLimitReminderEnabled"), m_orbitZoomLimitReminderEnabled);
    w.comment(QStringLiteral("; 滚轮缩放方向：Forward（向前滚轮放大）/ Backward（向前滚轮缩小）"));
    w.text(QStringLiteral("WheelZoomDirection"), directionToString(m_wheelZoomDirection));
    w.comment(QStringLiteral("; 缩放中心：MousePoint（鼠标位置）/ ViewportCenter（视口中心）"));
    w.text(QStringLiteral("ZoomAnchor"), anchorToString(m_zoomAnchor));
    w.comment(QStringLiteral("; 旋转中心：MousePoint（鼠标位置）/ ViewportCenter（视口中心）"));
    w.text(QStringLiteral("RotateAnchor"), anchorToString(m_rotateAnchor));
    w.comment(QStringLiteral("; 双击聚焦方式：ViewPlaneFocus（视平面聚焦）/ EqualDistanceFocus（等距平移聚焦）/ LookAtFocus（原地朝向聚焦）"));
    w.text(QStringLiteral("DoubleClickFocusMode"), orbitDoubleClickFocusModeToString(m_orbitDoubleClickFocusMode));
    w.comment(QStringLiteral("; 轨道模式旋转灵敏度调节值：0 ~ 100"));
    w.real(QStringLiteral("RotationSensitivity"), m_orbitRotationSensitivity);
    w.comment(QStringLiteral("; 轨道模式缩放灵敏度调节值：0 ~ 100"));
    w.real(QStringLiteral("ZoomSensitivity"), m_orbitZoomSensitivity);
    w.emptyLine();

    w.section(QStringLiteral("FlyMode"));
    w.comment(QStringLiteral("; 反转上下拖动方向：true / false"));
    w.boolean(QStringLiteral("YAxisInversion"), m_flyYAxisInversion);
    w.comment(QStringLiteral("; 防止视角翻转：true / false"));
    w.boolean(QStringLiteral("PitchAngleLimit"), m_flyPitchAngleLimit);
    w.comment(QStringLiteral("; 平移时保持高度：true / false"));
    w.boolean(QStringLiteral("HeightLocked"), m_flyHeightLocked);
    w.comment(QStringLiteral("; 滚轮前进方向：Forward / Backward"));
    w.text(QStringLiteral("FlyWheelSpeedDirection"), directionToString(m_flyWheelSpeedDirection));
    w.comment(QStringLiteral("; 飞行模式旋转灵敏度调节值：0 ~ 100"));
    w.real(QStringLiteral("RotationSensitivity"), m_flyRotationSensitivity);
    w.comment(QStringLiteral("; 加速倍率：1.0 ~ 5.0"));
    w.real(QStringLiteral("AccelerationMultiplier"), m_accelerationMultiplier);
    writeSpeedGroup(w, QStringLiteral("Keyboard"), QStringLiteral("键盘"), m_keyboard);
    writeSpeedGroup(w, QStringLiteral("Wheel"), QStringLiteral("滚轮"), m_wheel);
}

void VC::setNavigationFeedbackEnabled(bool v) { setValue(m_navigationFeedbackEnabled, v, &VC::navigationFeedbackEnabledChanged); }
void VC::setOrbitYAxisInversion(bool v) { setValue(m_orbitYAxisInversion, v, &VC::orbitYAxisInversionChanged); }
void VC::setOrbitPitchAngleLimit(bool v) { setValue(m_orbitPitchAngleLimit, v, &VC::orbitPitchAngleLimitChanged); }
void VC::setOrbitRotationDistanceCompensationEnabled(bool v) { setValue(m_orbitRotationDistanceCompensationEnabled, v, &VC::orbitRotationDistanceCompensationEnabledChanged); }
void VC::setOrbitZoomDistanceCompensationEnabled(bool v) { setValue(m_orbitZoomDistanceCompensationEnabled, v, &VC::orbitZoomDistanceCompensationEnabledChanged); }
void VC::setOrbitZoomLimitReminderEnabled(bool v) { setValue(m_orbitZoomLimitReminderEnabled, v, &VC::orbitZoomLimitReminderEnabledChanged); }
// Enum setters clamp first, so a value cast from an out-of-range integer becomes the nearest bound
// before being stored.
void VC::setWheelZoomDirection(Direction v) { setValue(m_wheelZoomDirection, clampEnum(v, Forward, Backward), &VC::wheelZoomDirectionChanged); }
void VC::setZoomAnchor(Anchor v) { setValue(m_zoomAnchor, clampEnum(v, MousePoint, ViewportCenter), &VC::zoomAnchorChanged); }
void VC::setRotateAnchor(Anchor v) { setValue(m_rotateAnchor, clampEnum(v, MousePoint, ViewportCenter), &VC::rotateAnchorChanged); }
void VC::setOrbitDoubleClickFocusMode(OrbitDoubleClickFocusMode v) { setValue(m_orbitDoubleClickFocusMode, clampEnum(v, ViewPlaneFocus, LookAtFocus), &VC::orbitDoubleClickFocusModeChanged); }
// Float setters clamp to the same limits as loading does.
void VC::setOrbitRotationSensitivity(float v) { setValue(m_orbitRotationSensitivity, clampFloat(v, MinRotationSensitivity, MaxRotationSensitivity), &VC::orbitRotationSensitivityChanged); }
void VC::setOrbitZoomSensitivity(float v) { setValue(m_orbitZoomSensitivity, clampFloat(v, MinRotationSensitivity, MaxRotationSensitivity), &VC::orbitZoomSensitivityChanged); }
void VC::setFlyYAxisInversion(bool v) { setValue(m_flyYAxisInversion, v, &VC::flyYAxisInversionChanged); }
void VC::setFlyPitchAngleLimit(bool v) { setValue(m_flyPitchAngleLimit, v, &VC::flyPitchAngleLimitChanged); }
void VC::setFlyHeightLocked(bool v) { setValue(m_flyHeightLocked, v, &VC::flyHeightLockedChanged); }
void VC::setFlyWheelSpeedDirection(Direction v) { setValue(m_flyWheelSpeedDirection, clampEnum(v, Forward, Backward), &VC::flyWheelSpeedDirectionChanged); }
void VC::setFlyRotationSensitivity(float v) { setValue(m_flyRotationSensitivity, clampFloat(v, MinRotationSensitivity, MaxRotationSensitivity), &VC::flyRotationSensitivityChanged); }
void VC::setAccelerationMultiplier(float v) { setValue(m_accelerationMultiplier, clampFloat(v, MinAccelerationMultiplier, MaxAccelerationMultiplier), &VC::accelerationMultiplierChanged); }

void VC::setKeyboardNavigationDefaultSpeedMode(NavigationSpeedMode v) { setValue(m_keyboard.mode, clampEnum(v, Percent, Absolute), keyboardSignals().mode); }
void VC::setKeyboardNavigationDefaultSpeedPercent(int v) { setValue(m_keyboard.percent, clampPercent(v), keyboardSignals().percent); }
void VC::setKeyboardNavigationDefaultSpeedAbsolute(float v) { setSpeedAbsolute(m_keyboard, v, keyboardSignals()); }
void VC::setKeyboardNavigationDefaultSpeedRange(float minValue, float maxValue) { setSpeedRange(m_keyboard, minValue, maxValue, keyboardSignals()); }
void VC::setWheelNavigationDefaultSpeedMode(NavigationSpeedMode v) { setValue(m_wheel.mode, clampEnum(v, Percent, Absolute), wheelSignals().mode); }
void VC::setWheelNavigationDefaultSpeedPercent(int v) { setValue(m_wheel.percent, clampPercent(v), wheelSignals().percent); }
void VC::setWheelNavigationDefaultSpeedAbsolute(float v) { setSpeedAbsolute(m_wheel, v, wheelSignals()); }
void VC::setWheelNavigationDefaultSpeedRange(float minValue, float maxValue) { setSpeedRange(m_wheel, minValue, maxValue, wheelSignals()); }

// Clamped into the current range, so range 1..10 and 15 stores 10; the range itself changes only
// through setSpeedRange().
bool VC::setSpeedAbsolute(SpeedGroup& group, float value, const SpeedSignals& sig)
{
    return setValue(group.speed, clampFloat(value, group.min, group.max), sig.absolute);
}

void VC::setSpeedRange(SpeedGroup& group, float minValue, float maxValue, const SpeedSignals& sig)
{
    // Both bounds are clamped to the speed limits; a pair that is not strictly increasing
    // afterwards, equal values included, is ignored.
    const float newMin = clampFloat(minValue, MinNavigationDefaultSpeedLimit, MaxNavigationDefaultSpeedLimit);
    const float newMax = clampFloat(maxValue, MinNavigationDefaultSpeedLimit, MaxNavigationDefaultSpeedLimit);
    if (!(newMin < newMax))
        return;
    const bool rangeChanged = !qFuzzyCompare(newMin, group.min) || !qFuzzyCompare(newMax, group.max);
    // The speed is pulled into the new range: speed 8 with a new range 2..5 becomes 5, and both
    // signals fire.
    const float newSpeed = clampFloat(group.speed, newMin, newMax);
    const bool speedChanged = !qFuzzyCompare(newSpeed, group.speed);
    if (!rangeChanged && !speedChanged)
        return;
    // All three are stored and the save requested before any signal, so listeners never see a
    // speed outside the range; the range signal goes first.
    group.min = newMin;
    group.max = newMax;
    group.speed = newSpeed;
    requestSave();
    if (rangeChanged)
        emit(this->*sig.range)(group.min, group.max);
    if (speedChanged)
        emit(this->*sig.absolute)(group.speed);
}

bool VC::adjustSpeedByWheelSteps(SpeedGroup& group, int steps, const SpeedSignals& sig)
{
    if (steps == 0)
        return false;
    // Percent mode moves one point per step, bounded by clampPercent().
    if (group.mode == Percent)
        return setValue(group.percent, clampPercent(static_cast<qint64>(group.percent) + steps), sig.percent);
    // Absolute mode moves a hundredth of the range per step: range 1..101 with 3 steps adds 3.0,
    // then clamps into the range.
    return setSpeedAbsolute(group, group.speed + static_cast<float>(steps) * (group.max - group.min) / 100.0f, sig);
}

bool VC::adjustKeyboardNavigationDefaultSpeedByWheelSteps(int steps) { return adjustSpeedByWheelSteps(m_keyboard, steps, keyboardSignals()); }
bool VC::adjustWheelNavigationDefaultSpeedByWheelSteps(int steps) { return adjustSpeedByWheelSteps(m_wheel, steps, wheelSignals()); }

// One sensitivity unit per step, bounded by the setter; false when the value already sits at a
// limit and does not move.
bool VC::adjustOrbitZoomSensitivityByWheelSteps(int steps)
{
    if (steps == 0)
        return false;
    const float before = m_orbitZoomSensitivity;
    setOrbitZoomSensitivity(m_orbitZoomSensitivity + static_cast<float>(steps));
    return !qFuzzyCompare(m_orbitZoomSensitivity, before);
}

// Mode and percent go through setValue, while range and speed are copied as they are, without
// setSpeedRange()'s checks or a save request.
void VC::assignSpeedGroup(SpeedGroup& group, const SpeedGroup& other, const SpeedSignals& sig)
{
    setValue(group.mode, other.mode, sig.mode);
    setValue(group.percent, other.percent, sig.percent);
    // Range and speed move together so that no in-between speed is signalled.
    const bool rangeChanged = !qFuzzyCompare(other.min, group.min) || !qFuzzyCompare(other.max, group.max);
    const bool speedChanged = !qFuzzyCompare(other.speed, group.speed);
    group.min = other.min;
    group.max = other.max;
    group.speed = other.speed;
    if (rangeChanged)
        emit(this->*sig.range)(group.min, group.max);
    if (speedChanged)
        emit(this->*sig.absolute)(group.speed);
}

// Goes through the public setters, so each copied value is clamped again and signalled when
// changed; m_applying keeps them from saving.
void VC::assignFrom(const ViewControlSettingsManager& o)
{
    m_applying = true;
    setNavigationFeedbackEnabled(o.m_navigationFeedbackEnabled);
    setOrbitYAxisInversion(o.m_orbitYAxisInversion);
    setOrbitPitchAngleLimit(o.m_orbitPitchAngleLimit);
    setOrbitRotationDistanceCompensationEnabled(o.m_orbitRotationDistanceCompensationEnabled);
    setOrbitZoomDistanceCompensationEnabled(o.m_orbitZoomDistanceCompensationEnabled);
    setOrbitZoomLimitReminderEnabled(o.m_orbitZoomLimitReminderEnabled);
    setWheelZoomDirection(o.m_wheelZoomDirection);
    setZoomAnchor(o.m_zoomAnchor);
    setRotateAnchor(o.m_rotateAnchor);
    setOrbitDoubleClickFocusMode(o.m_orbitDoubleClickFocusMode);
    setOrbitRotationSensitivity(o.m_orbitRotationSensitivity);
    setOrbitZoomSensitivity(o.m_orbitZoomSensitivity);
    setFlyYAxisInversion(o.m_flyYAxisInversion);
    setFlyPitchAngleLimit(o.m_flyPitchAngleLimit);
    setFlyHeightLocked(o.m_flyHeightLocked);
    setFlyWheelSpeedDirection(o.m_flyWheelSpeedDirection);
    setFlyRotationSensitivity(o.m_flyRotationSensitivity);
    setAccelerationMultiplier(o.m_accelerationMultiplier);
    // Speed groups come last, each with its own signal table.
    assignSpeedGroup(m_keyboard, o.m_keyboard, keyboardSignals());
    assignSpeedGroup(m_wheel, o.m_wheel, wheelSignals());
    m_applying = false;
}

#include "moc_ViewControlSettingsManager.cpp"
