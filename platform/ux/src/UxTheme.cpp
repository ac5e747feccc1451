/*
 * Holds the application's light and dark colour tables, indexed by UxSystemColor, behind a single
 * shared instance. The tables start from kColors, take overrides from optional INI files, and then
 * have their accent roles rewritten from a preferred theme colour stored in a small per-user INI
 * file. Before the accent is applied, reloadColorOverrides snapshots the tables into g_baseColors.
 * That snapshot lets applyAccent restore the unaccented colours when the default theme colour is
 * chosen. Widgets read colours for the current mode and repaint on themeChanged.
 */
#include <UxWidgets/UxTheme.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QMetaEnum>
#include <QSettings>
#include <QtGlobal>

namespace {

// One built-in colour as two colour strings, which parse() turns into entries of the light and
// dark tables.
struct ColorEntry {
    const char* light;
    const char* dark;
};

// Built-in colour table, indexed by UxTheme::UxSystemColor. Values are "#RRGGBB" or "#AARRGGBB".
// The accent is a warm orange.
const ColorEntry kColors[UxTheme::SystemColorCount] = {
    {"#1B1B1B", "#F3F3F3"},   //  0 TextNormalRestColor
    {"#000000", "#FFFFFF"},   //  1 TextNormalHoverColor
    {"#4D4D4D", "#CFCFCF"},   //  2 TextNormalPressColor
    {"#5E5E5E", "#C4C4C4"},   //  3 TextNormalSecondaryColor
    {"#6F6F6F", "#A3A3A3"},   //  4 TextNormalDisabledColor
    {"#A84A0C", "#FFAB70"},   //  5 TextAccentRestColor
    {"#8F3E09", "#FFC196"},   //  6 TextAccentHoverColor
    {"#C2621F", "#F29655"},   //  7 TextAccentPressColor
    {"#A0A0A0", "#6E6E6E"},   //  8 TextAccentDisabledColor
    {"#FFFFFF", "#1B1B1B"},   //  9 TextBackGroundAccentRestColor
    {"#F3F3F3", "#8A8A8A"},   // 10 TextBackGroundAccentDisabledColor
    {"#8A8A8A", "#8C8C8C"},   // 11 TextPlaceholderColor
    {"#616161", "#B3B3B3"},   // 12 TextCaptionColor
    {"#B4520F", "#FFA05C"},   // 13 TextLinkColor
    {"#B3261E", "#FF8F86"},   // 14 DestructiveActionForegroundColor
    {"#8C8C8C", "#9E9E9E"},   // 15 IconStrongFillColor
    {"#FDFDFD", "#2F2F2F"},   // 16 ControlFillRestColor
    {"#F6F6F6", "#373737"},   // 17 ControlFillHoverColor
    {"#EFEFEF", "#2A2A2A"},   // 18 ControlFillPressColor
    {"#F5F5F5", "#2A2A2A"},   // 19 ControlFillDisabledColor
    {"#F0F0F0", "#333333"},   // 20 ControlFillSecondaryColor
    {"#D9622B", "#F28A4A"},   // 21 AccentRestColor
    {"#C4551F", "#F59D66"},   // 22 AccentHoverColor
    {"#AD4A1A", "#DB7A3E"},   // 23 AccentPressColor
    {"#C8C8C8", "#505050"},   // 24 AccentDisabledColor
    {"#F6D9C9", "#5A3A28"},   // 25 AccentSecondaryColor
    {"#0A000000", "#0FFFFFFF"}, // 26 SubtleFillHoverColor
    {"#06000000", "#0AFFFFFF"}, // 27 SubtleFillPressColor
    {"#12000000", "#16FFFFFF"}, // 28 SubtleFillSelectedColor
    {"#E3E3E3", "#3D3D3D"},   // 29 ControlStrokeRestColor
    {"#D0D0D0", "#474747"},   // 30 ControlStrokeSecondaryColor
    {"#8A8A8A", "#9A9A9A"},   // 31 ControlStrokeStrongColor
    {"#1B1B1B", "#FFFFFF"},   // 32 FocusStrokeOuterColor
    {"#FFFFFF", "#000000"},   // 33 FocusStrokeInnerColor
    {"#8A8A8A", "#8F8F8F"},   // 34 ControlStrongFillBackGroundColor
    {"#F5F5F5", "#262626"},   // 35 ControlAltFillColor
    {"#FFFFFF", "#393939"},   // 36 ControlSolidFillColor
    {"#FCFCFC", "#2B2B2B"},   // 37 CardBackGroundRestColor
    {"#F7F7F7", "#313131"},   // 38 CardBackGroundHoverColor
    {"#E6E6E6", "#383838"},   // 39 CardStrokeColor
    {"#FFFFFF", "#1C1C1C"},   // 40 ViewBackGroundRestColor
    {"#F5F5F5", "#262626"},   // 41 ViewBackGroundHoverColor
    {"#EDEDED", "#2E2E2E"},   // 42 ViewBackGroundSelectedColor
    {"#E0E0E0", "#3A3A3A"},   // 43 ViewStrokeColor
    {"#E8C7B3", "#6B4631"},   // 44 AvatarBackGroundColor
    {"#D9622B", "#F28A4A"},   // 45 ProgressFillColor
    {"#F2F1EF", "#1F1F1F"},   // 46 WindowBackGroundColor
    {"#FAF9F8", "#282828"},   // 47 LayerBackGroundColor
    {"#D13438", "#FF6B6E"},   // 48 InfoBadgeRedBackground
    {"#C42B1C", "#D9493B"},   // 49 DestructiveActionBackgroundColor
    {"#B0271A", "#E25A4D"},   // 50 DestructiveActionHoverColor
    {"#9C2317", "#C23F33"},   // 51 DestructiveActionPressColor
    {"#F2F1EF", "#1F1F1F"},   // 52 TitleBarBackGroundColor
    {"#0F000000", "#14FFFFFF"}, // 53 TitleBarButtonHoverColor
    {"#09000000", "#0CFFFFFF"}, // 54 TitleBarButtonPressColor
    {"#C42B1C", "#C42B1C"},   // 55 TitleBarCloseHoverColor
    {"#FFFFFF", "#FFFFFF"},   // 56 TitleBarCloseForegroundColor
    {"#F9F9F9", "#2C2C2C"},   // 57 ToolTipBackGroundColor
    {"#DADADA", "#454545"},   // 58 ToolTipStrokeColor
    {"#FBFBFB", "#2C2C2C"},   // 59 FlyoutBackGroundColor
    {"#DCDCDC", "#444444"},   // 60 FlyoutStrokeColor
    {"#E1DFDD", "#363636"},   // 61 DividerStrokeColor
    {"#4D000000", "#80000000"}, // 62 SmokeFillColor
    {"#8A8A8A", "#9A9A9A"},   // 63 ScrollBarThumbColor
    {"#F0F0F0", "#2A2A2A"},   // 64 ScrollBarTrackColor
    {"#107C10", "#6CCB5F"},   // 65 FunctionSuccessBadgeColor
    {"#E3F4E1", "#2A3A26"},   // 66 FunctionSuccessBackgroundColor
    {"#B86E00", "#F2C13A"},   // 67 FunctionWarningBadgeColor
    {"#FFF3D6", "#433518"},   // 68 FunctionWarningBackgroundColor
    {"#C42B1C", "#FF8F86"},   // 69 FunctionErrorBadgeColor
    {"#FCE6E4", "#46292A"},   // 70 FunctionErrorBackgroundColor
    {"#707070", "#A0A0A0"},   // 71 FunctionNeutralBadgeColor
    {"#F7F6F5", "#2D2D2D"},   // 72 FunctionNeutralBackgroundColor
    {"#E9E6E3", "#2E2C2A"},   // 73 PlaceholderColor0
    {"#E3DDD8", "#34302D"},   // 74 PlaceholderColor1
    {"#DED5CE", "#3A3430"},   // 75 PlaceholderColor2
    {"#D8CDC4", "#403833"},   // 76 PlaceholderColor3
    {"#E0E0E0", "#3F3F3F"},   // 77 ProgressTrackColor
    {"#8C8C8C", "#A0A0A0"},   // 78 ProgressStrokeColor
    {"#D9622B", "#F28A4A"},   // 79 FocusRingColor
};

// QColor accepts "#RRGGBB" and "#AARRGGBB"; an unparsable string yields an invalid colour.
QColor parse(const char* text)
{
    return QColor(QString::fromLatin1(text));
}

// The table's colours (with the colour-file overrides) that the theme colour replaces; the default theme
// colour puts them back. The theme is a single instance, so one copy serves.
QColor g_baseColors[2][UxTheme::SystemColorCount];

// Copies every role of both modes, not just the accent ones; applyAccent reads back only the
// accent roles.
void rememberBaseAccent(const QColor (&colors)[2][UxTheme::SystemColorCount])
{
    for (int mode = 0; mode < 2; ++mode)
        for (int i = 0; i < UxTheme::SystemColorCount; ++i)
            g_baseColors[mode][i] = colors[mode][i];
}

} // namespace

UxTheme* UxTheme::getInstance()
{
    // Created on first call and never deleted; later calls return the same object.
    static UxTheme* instance = new UxTheme;
    return instance;
}

UxTheme::UxTheme()
{
    for (int i = 0; i < SystemColorCount; ++i) {
        m_colors[Light][i] = parse(kColors[i].light);
        m_colors[Dark][i] = parse(kColors[i].dark);
    }
    // Override files are looked up next to the executable, which needs an application object.
    // Without one the built-in table stands and g_baseColors stays unset.
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        // Files are read in this order, so a key in the second file wins over the same key in the
        // first.
        reloadColorOverrides({appDir + QStringLiteral("/SystemColor.ini"),
                              appDir + QStringLiteral("/ZornaConfig/SystemColor.ini")});
    }
    // Runs after the overrides so that, for the default colour, applyAccent can restore the
    // snapshot just taken.
    loadThemeColor();
}

void UxTheme::reloadColorOverrides(const QStringList& iniFiles)
{
    // Starting from the built-in table means a key removed from a file reverts to its built-in
    // value on reload.
    for (int i = 0; i < SystemColorCount; ++i) {
        m_colors[Light][i] = parse(kColors[i].light);
        m_colors[Dark][i] = parse(kColors[i].dark);
    }
    for (const QString& file : iniFiles) {
        if (!QFileInfo(file).isFile())
            continue;
        QSettings ini(file, QSettings::IniFormat);
        for (int mode = 0; mode < 2; ++mode) {
            // Each file has [Light] and [Dark] groups whose keys are enum names, for example
            // AccentRestColor=#336699 under [Dark].
            ini.beginGroup(mode == Light ? QStringLiteral("Light") : QStringLiteral("Dark"));
            for (int i = 0; i < SystemColorCount; ++i) {
                const QString name = getSystemColorName(UxSystemColor(i));
                if (name.isEmpty() || !ini.contains(name))
                    continue;
                const QColor c(ini.value(name).toString().trimmed());
                // Unparsable values are ignored, leaving the earlier value in place.
                if (c.isValid())
                    m_colors[mode][i] = c;
            }
            ini.endGroup();
        }
    }
    // The snapshot holds the table plus overrides with no accent applied yet; the preferred accent
    // is then laid on top again.
    rememberBaseAccent(m_colors);
    if (m_preferredThemeColor.isValid())
        applyAccent(m_preferredThemeColor);
    emit themeChanged();
}

QString UxTheme::getSystemColorName(UxSystemColor id)
{
    const QMetaEnum e = QMetaEnum::fromType<UxSystemColor>();
    // Unknown ids give a null key and so an empty name, which reloadColorOverrides skips.
    return QString::fromLatin1(e.valueToKey(int(id)));
}

QColor UxTheme::getCurrentModeSystemColor(UxSystemColor id) const
{
    return getSystemColor(m_mode, id);
}

QColor UxTheme::getSystemColor(UxThemeMode mode, UxSystemColor id) const
{
    const int i = int(id);
    // Out-of-range ids give an invalid QColor, and any mode other than Dark reads the light table.
    if (i < 0 || i >= SystemColorCount)
        return QColor();
    return m_colors[mode == Dark ? Dark : Light][i];
}

UxTheme::UxThemeMode UxTheme::getThemeMode() const
{
    return m_mode;
}

bool UxTheme::isDarkMode() const
{
    return m_mode == Dark;
}

void UxTheme::setThemeMode(UxThemeMode mode)
{
    // Unknown modes become Light, and no signal is emitted when the mode does not change.
    mode = mode == Dark ? Dark : Light;
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit themeChanged();
}

QColor UxTheme::adjustTransparency(const QColor& color, qreal opacityPercent)
{
    QColor c = color;
    // The percentage is clamped to 0–100 and scales the existing alpha: an opaque colour at 20
    // gets alpha 0.2, and one already at 0.5 gets 0.1.
    const qreal f = qBound<qreal>(0.0, opacityPercent, 100.0) / 100.0;
    c.setAlphaF(color.alphaF() * f);
    return c;
}

QList<QColor> UxTheme::getThemeBackgroundStateColors(const QColor& base) const
{
    // Hover and press move the fill slightly away from the surface: darker in light mode, lighter in dark.
    const bool dark = isDarkMode();
    auto shift = [&](int amount) { return dark ? base.lighter(100 + amount) : base.darker(100 + amount); };
    QColor disabled = base;
    disabled.setAlphaF(base.alphaF() * 0.45);
    // Returned in order: rest, hover (8% shift), press (14% shift), disabled (45% of the alpha).
    return {base, shift(8), shift(14), disabled};
}

QList<QColor> UxTheme::getThemeForegroundStateColors(const QColor& base) const
{
    const bool dark = isDarkMode();
    // Same order as the background list: rest, hover shifted 12%, press at 78% alpha, disabled at
    // 40% alpha.
    QColor hover = dark ? base.lighter(112) : base.darker(112);
    QColor pressed = base;
    pressed.setAlphaF(base.alphaF() * 0.78);
    QColor disabled = base;
    disabled.setAlphaF(base.alphaF() * 0.40);
    return {base, hover, pressed, disabled};
}

// Source-over compositing of over onto base. Example: half-transparent red over opaque white gives
// alpha 0.5 + 1 × 0.5 = 1 and green (0 × 0.5 + 1 × 1 × 0.5) / 1 = 0.5, a pink (1, 0.5, 0.5). Two
// fully transparent colours give transparent black.
QColor UxTheme::blendColors(const QColor& base, const QColor& over)
{
    const qreal a = over.alphaF();
    const qreal ab = base.alphaF();
    const qreal outA = a + ab * (1.0 - a);
    if (outA <= 0.0)
        return QColor(0, 0, 0, 0);
    auto ch = [&](qreal o, qreal b) { return (o * a + b * ab * (1.0 - a)) / outA; };
    QColor result;
    result.setRgbF(ch(over.redF(), base.redF()), ch(over.greenF(), base.greenF()), ch(over.blueF(), base.blueF()),
                   outA);
    return result;
}

// ---- Theme colour ---------------------------------------------------------------------------------------

namespace {
// The ten roles applyAccent rewrites in both modes; all other roles keep their table or override
// value.
const UxTheme::UxSystemColor kAccentRoles[] = {
    UxTheme::AccentRestColor,   UxTheme::AccentHoverColor,  UxTheme::AccentPressColor, UxTheme::AccentSecondaryColor,
    UxTheme::TextAccentRestColor, UxTheme::TextAccentHoverColor, UxTheme::TextAccentPressColor,
    UxTheme::TextLinkColor,     UxTheme::ProgressFillColor, UxTheme::AvatarBackGroundColor,
};

QColor opaque(const QColor& c)
{
    QColor o = c;
    o.setAlpha(255);
    return o;
}

QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
} // namespace

QColor UxTheme::getDefaultThemeColor()
{
    // Taken from the built-in light table, so INI overrides never change what counts as the
    // default.
    return parse(kColors[AccentRestColor].light);
}

QColor UxTheme::getPreferredThemeColor() const
{
    return m_preferredThemeColor.isValid() ? m_preferredThemeColor : getDefaultThemeColor();
}

QString UxTheme::getThemeColorFilePath() const
{
    if (!m_themeColorFile.isEmpty())
        return m_themeColorFile;
    // Without an explicit path, the file sits under the user's generic config location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/UxWidgets/ThemeColor.ini");
}

void UxTheme::setThemeColorFilePath(const QString& path)
{
    m_themeColorFile = path;
    const QColor before = getPreferredThemeColor();
    loadThemeColor();
    // Colours are compared by their #rrggbb name, and both signals fire only when the effective
    // colour changes.
    if (getPreferredThemeColor().name() != before.name()) {
        emit themeChanged();
        emit preferredThemeColorChanged(getPreferredThemeColor());
    }
}

void UxTheme::loadThemeColor()
{
    QColor color;
    QFile file(getThemeColorFilePath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // One line "Color=#RRGGBB" below "[Theme]"; anything else is ignored.
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (line.startsWith("Color=")) {
                // The last valid Color= line wins and is made opaque; a missing or unreadable file
                // leaves the default.
                const QColor c(QString::fromLatin1(line.mid(6).trimmed()));
                if (c.isValid())
                    color = opaque(c);
            }
        }
    }
    m_preferredThemeColor = color.isValid() ? color : getDefaultThemeColor();
    // This function emits nothing; callers that need listeners to repaint emit the signals
    // themselves.
    applyAccent(m_preferredThemeColor);
}

void UxTheme::applyAccent(const QColor& color)
{
    // Matching by name means any colour with the default's RGB restores the snapshot. Roles whose
    // snapshot is invalid, as when no override reload ran, fall back to the built-in table.
    if (color.name() == getDefaultThemeColor().name()) {
        for (UxSystemColor role : kAccentRoles) {
            m_colors[Light][role] = g_baseColors[Light][role].isValid() ? g_baseColors[Light][role] : parse(kColors[role].light);
            m_colors[Dark][role] = g_baseColors[Dark][role].isValid() ? g_baseColors[Dark][role] : parse(kColors[role].dark);
        }
        return;
    }
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    // Dark mode uses a lighter accent: for a colour of (0.2, 0.4, 0.6), mixing 25% toward white
    // gives (0.4, 0.55, 0.7).
    const QColor darkAccent = mix(color, white, 0.25);
    m_colors[Light][AccentRestColor] = color;
    m_colors[Light][AccentHoverColor] = mix(color, black, 0.10);
    m_colors[Light][AccentPressColor] = mix(color, black, 0.20);
    m_colors[Light][AccentSecondaryColor] = mix(color, white, 0.75);
    m_colors[Light][TextAccentRestColor] = mix(color, black, 0.25);
    m_colors[Light][TextAccentHoverColor] = mix(color, black, 0.35);
    m_colors[Light][TextAccentPressColor] = mix(color, black, 0.10);
    m_colors[Light][TextLinkColor] = mix(color, black, 0.20);
    m_colors[Light][ProgressFillColor] = color;
    m_colors[Light][AvatarBackGroundColor] = mix(color, white, 0.65);
    m_colors[Dark][AccentRestColor] = darkAccent;
    m_colors[Dark][AccentHoverColor] = mix(color, white, 0.35);
    m_colors[Dark][AccentPressColor] = mix(color, black, 0.05);
    m_colors[Dark][AccentSecondaryColor] = mix(color, black, 0.60);
    m_colors[Dark][TextAccentRestColor] = mix(color, white, 0.40);
    m_colors[Dark][TextAccentHoverColor] = mix(color, white, 0.55);
    m_colors[Dark][TextAccentPressColor] = mix(color, white, 0.25);
    m_colors[Dark][TextLinkColor] = mix(color, white, 0.35);
    m_colors[Dark][ProgressFillColor] = darkAccent;
    m_colors[Dark][AvatarBackGroundColor] = mix(color, black, 0.55);
}

bool UxTheme::commitThemeColor(const QColor& color)
{
    // An invalid colour resets to the default, and any alpha is dropped.
    const QColor wanted = color.isValid() ? opaque(color) : getDefaultThemeColor();
    const QString path = getThemeColorFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file. Every failure returns false before any in-memory state changes.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Written as "[Theme]" followed by "Color=#RRGGBB" in upper case, the form loadThemeColor
    // reads.
    file.write("[Theme]\nColor=" + wanted.name(QColor::HexRgb).toUpper().toLatin1() + "\n");
    if (!file.commit())
        return false;
    const bool changed = wanted.name() != getPreferredThemeColor().name();
    m_preferredThemeColor = wanted;
    applyAccent(wanted);
    if (changed) {
        emit themeChanged();
        emit preferredThemeColorChanged(wanted);
    }
    return true;
}

#include "UxWidgets/moc_UxTheme.cpp"
