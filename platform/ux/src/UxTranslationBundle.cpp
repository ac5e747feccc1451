/*
 * Finds translation files named prefix, locale and suffix in a resource folder and a file folder,
 * loads them into QTranslator objects and installs them into the application. loadLanguage builds
 * the translators for one language, getLanguageAvailable only tries loading, and setLanguage loads
 * a primary and an optional secondary language before swapping them in. The bundle parents and
 * tracks every translator it installs, and removes them on the next switch or when it is
 * destroyed.
 */
#include <UxWidgets/UxTranslationBundle.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>

namespace {

bool looksLikeLocale(const QString& text)
{
    // Two or three letters, then underscore groups of 2 to 8 letters or digits: de and zh_Hans_CN
    // pass, en-US fails. A slash or dot cannot pass, so a checked language keeps the built file
    // name inside its folder.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]{2,3}(_[A-Za-z0-9]{2,8})*$"));
    return re.match(text).hasMatch();
}

} // namespace

UxTranslationBundle::UxTranslationBundle(QObject* parent)
    : QObject(parent)
{
}

UxTranslationBundle::~UxTranslationBundle()
{
    removeInstalled();
}

void UxTranslationBundle::setResourceConfig(const UxTranslationResourceConfig& config)
{
    m_config = config;
}

UxTranslationResourceConfig UxTranslationBundle::getResourceConfig() const
{
    return m_config;
}

QStringList UxTranslationBundle::getSupportedLanguages() const
{
    QSet<QString> found;
    const QString suffix = m_config.fileSuffix;
    for (const QString& folder : {m_config.resourceDirectory, m_config.fileDirectory}) {
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        // With prefix app_ and suffix .qm, app_de.qm yields mid(4, 9 - 4 - 3) = de. Names that do
        // not look like a locale are dropped, and the set merges languages found in both folders.
        const QStringList names = dir.entryList({m_config.filePrefix + QLatin1Char('*') + suffix}, QDir::Files);
        for (const QString& name : names) {
            const QString language =
                name.mid(m_config.filePrefix.size(), name.size() - m_config.filePrefix.size() - suffix.size());
            if (looksLikeLocale(language))
                found.insert(language);
        }
    }
    QStringList languages(found.begin(), found.end());
    languages.sort();
    return languages;
}

QString UxTranslationBundle::findFile(const QString& prefix, const QString& language) const
{
    if (language.isEmpty() || !looksLikeLocale(language))
        return QString();
    const QString name = prefix + language + m_config.fileSuffix;
    // The resource folder wins when both folders hold the file.
    for (const QString& folder : {m_config.resourceDirectory, m_config.fileDirectory}) {
        if (folder.isEmpty())
            continue;
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool UxTranslationBundle::loadLanguage(const QString& language, QList<QTranslator*>& out, QString* error) const
{
    const QString main = findFile(m_config.filePrefix, language);
    if (main.isEmpty()) {
        if (error)
            *error = QStringLiteral("No translation file for language \"%1\".").arg(language);
        return false;
    }
    // The caller owns any translators added to out and must delete or install them.
    auto* translator = new QTranslator;
    if (!translator->load(main)) {
        delete translator;
        if (error)
            *error = QStringLiteral("Translation file cannot be loaded: %1").arg(main);
        return false;
    }
    out << translator;
    // Extra prefixes are optional: a missing or unloadable file is skipped without failing the
    // language.
    for (const QString& prefix : m_config.extraPrefixes) {
        const QString extra = findFile(prefix, language);
        if (extra.isEmpty())
            continue;
        auto* t = new QTranslator;
        if (t->load(extra))
            out << t;
        else
            delete t;
    }
    return true;
}

bool UxTranslationBundle::getLanguageAvailable(const QString& language, const QString& secondaryLanguage,
                                               QString* error) const
{
    QList<QTranslator*> probe;
    // Everything loaded is deleted again; error is cleared only on success.
    bool ok = loadLanguage(language, probe, error);
    if (ok && !secondaryLanguage.isEmpty())
        ok = loadLanguage(secondaryLanguage, probe, error);
    qDeleteAll(probe);
    if (ok && error)
        error->clear();
    return ok;
}

QString UxTranslationBundle::normalizeLanguage(const QString& text, const QString& fallback) const
{
    const QStringList supported = getSupportedLanguages();
    QString candidate = text.trimmed();
    // Steps, first match wins: exact, case-insensitive, QLocale name, then base language. en-us
    // becomes en_us and matches en_US case-insensitively. de_AT with only de_DE supported falls
    // through to the base de and gives de_DE.
    candidate.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (candidate.isEmpty())
        return fallback;
    if (supported.contains(candidate))
        return candidate;
    for (const QString& language : supported) {
        if (language.compare(candidate, Qt::CaseInsensitive) == 0)
            return language;
    }
    // "zh" or "zh_Hans_CN": the first supported language of the same base language and, when given, region.
    const QLocale locale(candidate);
    if (locale.language() != QLocale::C) {
        const QString name = locale.name();
        if (supported.contains(name))
            return name;
        const QString base = candidate.section(QLatin1Char('_'), 0, 0).toLower();
        for (const QString& language : supported) {
            if (language.section(QLatin1Char('_'), 0, 0).toLower() == base)
                return language;
        }
    }
    return fallback;
}

QString UxTranslationBundle::getCurrentLanguage() const
{
    return m_current;
}

bool UxTranslationBundle::setLanguage(const QString& language, const QString& secondaryLanguage)
{
    if (!QCoreApplication::instance())
        return false;
    // The same pair is already installed, so there is nothing to do.
    if (language == m_current && secondaryLanguage == m_currentSecondary && !m_installed.isEmpty())
        return true;
    QList<QTranslator*> secondary;
    QList<QTranslator*> primary;
    // Both languages are loaded before removeInstalled, so a failure leaves the current
    // translations active.
    if (!loadLanguage(language, primary, nullptr)) {
        qDeleteAll(primary);
        return false;
    }
    if (!secondaryLanguage.isEmpty() && !loadLanguage(secondaryLanguage, secondary, nullptr)) {
        qDeleteAll(primary);
        qDeleteAll(secondary);
        return false;
    }
    removeInstalled();
    // The translator installed last is asked first: the secondary language goes beneath the primary one.
    for (QTranslator* t : secondary + primary) {
        // Parented to the bundle as well as tracked in m_installed.
        t->setParent(this);
        QCoreApplication::installTranslator(t);
        m_installed << t;
    }
    m_current = language;
    m_currentSecondary = secondaryLanguage;
    return true;
}

void UxTranslationBundle::removeInstalled()
{
    for (QTranslator* t : qAsConst(m_installed)) {
        // Removal needs a running application; without one the translators are only deleted.
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(t);
        delete t;
    }
    m_installed.clear();
}

#include "UxWidgets/moc_UxTranslationBundle.cpp"
