/*
 * Process-wide setup for the widget library. A single lazily built AppState records whether init
 * has run, the last options, the current language and the installed translator. On its first call
 * in a QApplication, init sets the Fusion style, the body font, a hook that re-applies the palette
 * on each theme change, and the focus helper. Every call re-reads the theme mode from the settings
 * file and pushes a palette built from theme colours to the application and to tool tips. Language
 * switching swaps translators loaded from compiled-in .qm resources.
 */
#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxFocusIndicatorHelper.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include "UxPalette.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStyleFactory>
#include <QToolTip>
#include <QTranslator>

namespace {

struct AppState {
    bool initialized = false;
    UxApplicationOptions options;
    QString language = QStringLiteral("en_US");
    QPointer<QTranslator> translator;
};

AppState& state()
{
    // A function-local static, built on first use and shared by every function in this file.
    static AppState s;
    return s;
}

const QString kBuiltInLanguage = QStringLiteral("en_US");

QString translationResource(const QString& language)
{
    return QStringLiteral(":/UxWidgets/i18n/UxWidgets_%1.qm").arg(language);
}

bool systemPrefersDark()
{
    // Example: GTK_THEME "Name:dark" contains ":dark", and "Name-Dark" lowercases to end in
    // "-dark"; either counts as dark.
    const QByteArray gtk = qgetenv("GTK_THEME").toLower();
    if (gtk.contains(":dark") || gtk.endsWith("-dark"))
        return true;
    // Otherwise the current palette's window colour decides: a lightness below 0.35 counts as
    // dark.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightnessF() < 0.35;
}

UxTheme::UxThemeMode modeFromSettings(const QString& settingsFile, bool systemDark)
{
    QString mode;
    // A missing file or path yields an empty mode. The Theme/Mode value is trimmed and lowercased,
    // so " Dark " matches.
    if (!settingsFile.isEmpty() && QFileInfo(settingsFile).isFile()) {
        QSettings settings(settingsFile, QSettings::IniFormat);
        mode = settings.value(QStringLiteral("Theme/Mode")).toString().trimmed().toLower();
    }
    if (mode == QLatin1String("dark"))
        return UxTheme::Dark;
    if (mode == QLatin1String("light"))
        return UxTheme::Light;
    // Any other value, including none at all, follows the system preference.
    return systemDark ? UxTheme::Dark : UxTheme::Light;
}

} // namespace

namespace ux {

QPalette themePalette()
{
    UxTheme* t = UxTheme::getInstance();
    auto c = [t](UxTheme::UxSystemColor id) { return t->getCurrentModeSystemColor(id); };
    QPalette p;
    p.setColor(QPalette::Window, c(UxTheme::WindowBackGroundColor));
    p.setColor(QPalette::WindowText, c(UxTheme::TextNormalRestColor));
    p.setColor(QPalette::Base, c(UxTheme::ViewBackGroundRestColor));
    p.setColor(QPalette::AlternateBase, c(UxTheme::ViewBackGroundHoverColor));
    p.setColor(QPalette::Text, c(UxTheme::TextNormalRestColor));
    p.setColor(QPalette::PlaceholderText, c(UxTheme::TextPlaceholderColor));
    p.setColor(QPalette::Button, c(UxTheme::ControlFillRestColor));
    p.setColor(QPalette::ButtonText, c(UxTheme::TextNormalRestColor));
    p.setColor(QPalette::BrightText, c(UxTheme::TextBackGroundAccentRestColor));
    p.setColor(QPalette::Highlight, c(UxTheme::AccentRestColor));
    p.setColor(QPalette::HighlightedText, c(UxTheme::TextBackGroundAccentRestColor));
    p.setColor(QPalette::Link, c(UxTheme::TextLinkColor));
    p.setColor(QPalette::ToolTipBase, c(UxTheme::ToolTipBackGroundColor));
    p.setColor(QPalette::ToolTipText, c(UxTheme::TextNormalRestColor));
    p.setColor(QPalette::Light, c(UxTheme::ControlFillRestColor));
    p.setColor(QPalette::Midlight, c(UxTheme::ControlStrokeRestColor));
    p.setColor(QPalette::Mid, c(UxTheme::ControlStrokeSecondaryColor));
    p.setColor(QPalette::Dark, c(UxTheme::ControlStrokeStrongColor));
    p.setColor(QPalette::Shadow, c(UxTheme::SmokeFillColor));
    // setColor above fills every colour group. Only these three text roles get a separate disabled
    // colour; all other roles look the same when disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c(UxTheme::TextNormalDisabledColor));
    }
    return p;
}

void applyApplicationTheme()
{
    // Does nothing when there is no QApplication, since the application palette and tool tips need
    // widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const QPalette palette = themePalette();
    QApplication::setPalette(palette);
    // Tool tips keep their own palette, so it has to be set separately.
    QToolTip::setPalette(palette);
}

} // namespace ux

QString UxThemeStorageOptions::getDefaultUserSettingsFileName()
{
    return QStringLiteral("UxWidgetsSettings.ini");
}

void UxApplication::init(const UxApplicationOptions& options)
{
    AppState& s = state();
    // The options are stored even when no QApplication exists, so getOptions reflects the last
    // call regardless.
    s.options = options;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    const bool firstInit = !s.initialized;
    // Sampled only once, before the first applyApplicationTheme. After that, QGuiApplication's
    // palette is the theme's own, so sampling again would just echo the chosen mode.
    static bool systemDark = false;
    if (firstInit)
        systemDark = systemPrefersDark();
    s.initialized = true;
    UxTheme* theme = UxTheme::getInstance();
    if (firstInit) {
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        QFont font = UxTypography::getFont(2);
        QApplication::setFont(font);
        // Connected only on the first init; doing it on every call would stack duplicate
        // connections.
        QObject::connect(theme, &UxTheme::themeChanged, app, [] { ux::applyApplicationTheme(); });
        UxFocusIndicatorHelper::install();
    }
    // Runs on every call, so a later init with another settings file can switch the mode.
    theme->setThemeMode(modeFromSettings(options.settingsFileName, systemDark));
    ux::applyApplicationTheme();
    if (firstInit)
        UxTestClickScript::startFromEnvironment();
}

bool UxApplication::isInitialized()
{
    return state().initialized;
}

UxApplicationOptions UxApplication::getOptions()
{
    return state().options;
}

QStringList UxApplication::getSupportedLanguages()
{
    // en_US is always listed. zh_CN is listed only when its translation resource exists.
    QStringList languages{kBuiltInLanguage};
    if (QFileInfo::exists(translationResource(QStringLiteral("zh_CN"))))
        languages << QStringLiteral("zh_CN");
    return languages;
}

bool UxApplication::getLanguageAvailable(const QString& language)
{
    return getSupportedLanguages().contains(language);
}

QString UxApplication::getCurrentLanguage()
{
    return state().language;
}

bool UxApplication::setLanguage(const QString& language)
{
    AppState& s = state();
    // Fails for unlisted languages or when there is no application object. Asking for the current
    // language succeeds without reloading anything.
    if (!getLanguageAvailable(language) || !QCoreApplication::instance())
        return false;
    if (language == s.language)
        return true;
    QTranslator* next = nullptr;
    // The built-in language needs no translator. next stays null, so switching back to en_US only
    // removes the old translator.
    if (language != kBuiltInLanguage) {
        next = new QTranslator(QCoreApplication::instance());
        // The new translator is loaded before the old one is touched, so a failed load leaves the
        // current language fully in place.
        if (!next->load(translationResource(language))) {
            delete next;
            return false;
        }
    }
    // A QPointer, so a translator deleted elsewhere reads as null and is skipped.
    if (s.translator) {
        QCoreApplication::removeTranslator(s.translator);
        delete s.translator;
    }
    s.translator = next;
    if (next)
        QCoreApplication::installTranslator(next);
    s.language = language;
    return true;
}
