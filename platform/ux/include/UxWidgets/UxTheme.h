#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

// Theme service: light and dark mode and the system-colour table.
//
// Colours are chosen by role number (UxSystemColor). The numbers are positions in the library's colour
// table, so the enum keeps its gaps: callers pass raw numbers such as 0, 21 or 46. The built-in table can be
// overridden per key by a "SystemColor.ini" (sections [Light] and [Dark], keys = the names below, values any
// QColor name such as "#RRGGBB" or "#AARRGGBB") found in the application folder's "ZornaConfig" folder or
// beside the executable.
class UxTheme : public QObject
{
    Q_OBJECT
public:
    enum UxThemeMode {
        Light = 0,
        Dark = 1,
    };
    Q_ENUM(UxThemeMode)

    enum UxSystemColor {
        TextNormalRestColor = 0,            // primary text and icon tint
        TextNormalHoverColor = 1,
        TextNormalPressColor = 2,
        TextNormalSecondaryColor = 3,
        TextNormalDisabledColor = 4,        // secondary text, captions, disabled text
        TextAccentRestColor = 5,            // accent-coloured text (emphasis)
        TextAccentHoverColor = 6,
        TextAccentPressColor = 7,
        TextAccentDisabledColor = 8,
        TextBackGroundAccentRestColor = 9,  // text and glyphs on an accent or badge fill
        TextBackGroundAccentDisabledColor = 10,
        TextPlaceholderColor = 11,
        TextCaptionColor = 12,
        TextLinkColor = 13,
        DestructiveActionForegroundColor = 14,
        IconStrongFillColor = 15,           // neutral glyph fill, progress tracks
        ControlFillRestColor = 16,
        ControlFillHoverColor = 17,
        ControlFillPressColor = 18,
        ControlFillDisabledColor = 19,
        ControlFillSecondaryColor = 20,
        AccentRestColor = 21,               // the accent colour
        AccentHoverColor = 22,
        AccentPressColor = 23,
        AccentDisabledColor = 24,
        AccentSecondaryColor = 25,
        SubtleFillHoverColor = 26,
        SubtleFillPressColor = 27,
        SubtleFillSelectedColor = 28,
        ControlStrokeRestColor = 29,
        ControlStrokeSecondaryColor = 30,
        ControlStrokeStrongColor = 31,
        FocusStrokeOuterColor = 32,
        FocusStrokeInnerColor = 33,
        ControlStrongFillBackGroundColor = 34,
        ControlAltFillColor = 35,
        ControlSolidFillColor = 36,
        CardBackGroundRestColor = 37,
        CardBackGroundHoverColor = 38,
        CardStrokeColor = 39,
        ViewBackGroundRestColor = 40,
        ViewBackGroundHoverColor = 41,
        ViewBackGroundSelectedColor = 42,
        ViewStrokeColor = 43,
        AvatarBackGroundColor = 44,
        ProgressFillColor = 45,
        WindowBackGroundColor = 46,         // the window's base surface
        LayerBackGroundColor = 47,          // content layer on the base surface
        InfoBadgeRedBackground = 48,
        DestructiveActionBackgroundColor = 49,
        DestructiveActionHoverColor = 50,
        DestructiveActionPressColor = 51,
        TitleBarBackGroundColor = 52,
        TitleBarButtonHoverColor = 53,
        TitleBarButtonPressColor = 54,
        TitleBarCloseHoverColor = 55,
        TitleBarCloseForegroundColor = 56,
        ToolTipBackGroundColor = 57,
        ToolTipStrokeColor = 58,
        FlyoutBackGroundColor = 59,
        FlyoutStrokeColor = 60,
        DividerStrokeColor = 61,            // one-pixel dividers
        SmokeFillColor = 62,                // dialog mask over the parent window
        ScrollBarThumbColor = 63,
        ScrollBarTrackColor = 64,
        FunctionSuccessBadgeColor = 65,
        FunctionSuccessBackgroundColor = 66,
        FunctionWarningBadgeColor = 67,
        FunctionWarningBackgroundColor = 68,
        FunctionErrorBadgeColor = 69,
        FunctionErrorBackgroundColor = 70,
        FunctionNeutralBadgeColor = 71,
        FunctionNeutralBackgroundColor = 72,
        PlaceholderColor0 = 73,
        PlaceholderColor1 = 74,
        PlaceholderColor2 = 75,
        PlaceholderColor3 = 76,
        ProgressTrackColor = 77,
        ProgressStrokeColor = 78,
        FocusRingColor = 79,
    };
    Q_ENUM(UxSystemColor)
    static constexpr int SystemColorCount = 80;

    static UxTheme* getInstance();

    // The colour of role `id` in the current mode; an unknown id answers an invalid colour.
    QColor getCurrentModeSystemColor(UxSystemColor id) const;
    QColor getCurrentModeSystemColor(int id) const { return getCurrentModeSystemColor(UxSystemColor(id)); }
    QColor getSystemColor(UxThemeMode mode, UxSystemColor id) const;
    static QString getSystemColorName(UxSystemColor id);

    UxThemeMode getThemeMode() const;
    bool isDarkMode() const;
    // Switches the mode; emits themeChanged when it changes.
    void setThemeMode(UxThemeMode mode);

    // The colour with its opacity scaled to `opacityPercent` % (0..100) of its own alpha.
    static QColor adjustTransparency(const QColor& color, qreal opacityPercent);
    // State colours of a fill: [rest, hover, pressed, disabled].
    QList<QColor> getThemeBackgroundStateColors(const QColor& base) const;
    // State colours of a foreground (text, glyph): [rest, hover, pressed, disabled].
    QList<QColor> getThemeForegroundStateColors(const QColor& base) const;
    // `over` composited onto `base` (source-over); the result is opaque when `base` is.
    static QColor blendColors(const QColor& base, const QColor& over);

    // Re-reads SystemColor.ini overrides; used at start and by tests.
    void reloadColorOverrides(const QStringList& iniFiles);

    // Theme (accent) colour. The preferred colour is the one last committed, else the default; it is
    // always valid and opaque. The accent roles of both modes follow it.
    QColor getPreferredThemeColor() const;
    static QColor getDefaultThemeColor();
    // Stores `color` (opaque; invalid means the default) in the theme colour file, then applies it.
    // False when the file cannot be written; the preferred colour is then unchanged.
    bool commitThemeColor(const QColor& color);
    // The file the theme colour is kept in; by default "UxWidgets/ThemeColor.ini" under the user's
    // configuration folder. Setting it re-reads the colour from that file.
    void setThemeColorFilePath(const QString& path);
    QString getThemeColorFilePath() const;

signals:
    void themeChanged();
    void preferredThemeColorChanged(const QColor& color);

private:
    UxTheme();
    void loadThemeColor();
    void applyAccent(const QColor& color);

    UxThemeMode m_mode = Light;
    QColor m_colors[2][SystemColorCount];
    QColor m_preferredThemeColor;
    QString m_themeColorFile;
};
