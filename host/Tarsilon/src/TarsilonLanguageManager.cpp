/*
 * Switches the product, widget-library and module-manager translations as one language and exposes
 * that through three synchronous event routes. supportedLanguages() is the set that all three list
 * and report available. normalizedLanguage() and resolveStartupLanguage() map requests onto that
 * set. applyLanguage() checks all three, switches modules, then widgets, then product, and on a
 * failure restores the earlier languages. initialize() registers the routes if needed and applies
 * the start-up language without saving it; changes through the set route are saved.
 */
#include "TarsilonLanguageManager.h"

#include "AppSettingsManager.h"

#include <UxWidgets/UxApplication.h>
#include <UxWidgets/UxTranslationBundle.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/ZornaModuleManager.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

namespace {

// Left list order; entries trimmed, empties and repeats dropped, kept when the right list has them.
QStringList intersect(const QStringList& left, const QStringList& right)
{
    // Example: left {" en", "zh_CN", "en", ""} and right {"en", "fr"} give {"en"}; only left
    // entries are trimmed, so a right entry with spaces never matches.
    QStringList out;
    for (const QString& raw : left) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty() || out.contains(entry))
            continue;
        if (right.contains(entry))
            out.append(entry);
    }
    return out;
}

} // namespace

TarsilonLanguageManager* TarsilonLanguageManager::instance()
{
    // Created on the first call and never deleted, with no parent; it lives until the process
    // ends.
    static TarsilonLanguageManager* manager = new TarsilonLanguageManager;
    return manager;
}

TarsilonLanguageManager::TarsilonLanguageManager()
{
    // Parented to the manager, so the bundle is destroyed with it.
    m_bundle = new UxTranslationBundle(this);
    UxTranslationResourceConfig config;
    config.resourceDirectory = QStringLiteral(":/TarsilonHost/Resources/Translations");
    config.fileDirectory = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Resources/Translations"));
    config.filePrefix = QStringLiteral("Tarsilon_");
    config.fileSuffix = QStringLiteral(".qm");
    // Qt's own texts (file dialogs, text field menus, message box buttons) switch with the product's;
    // "qtbase_zh_CN.qm" is carried in the resources, and English needs none.
    config.extraPrefixes = QStringList{QStringLiteral("qtbase_")};
    config.ownerName = QStringLiteral("TarsilonLanguageManager");
    m_bundle->setResourceConfig(config);
}

void TarsilonLanguageManager::registerService()
{
    const int setId = ZornaEventManager::registerSyncEvent(
        ZornaEventType::SetApplicationLanguage,
        [this](const QVariant& payload) {
            QString language;
            // The set route takes a plain value or a list whose first element names the language;
            // an empty list yields an empty name, which applyLanguage refuses.
            if (payload.userType() == QMetaType::QVariantList) {
                const QVariantList list = payload.toList();
                language = list.isEmpty() ? QString() : list.first().toString();
            } else {
                language = payload.toString();
            }
            // The route answers with applyLanguage's success and saves the language whenever the
            // switch succeeds.
            return QVariant(applyLanguage(language, true));
        },
        nullptr);
    const int getId = ZornaEventManager::registerSyncEvent(
        ZornaEventType::GetApplicationLanguage, [this](const QVariant&) { return QVariant(m_bundle->getCurrentLanguage()); },
        nullptr);
    const int listId = ZornaEventManager::registerSyncEvent(
        ZornaEventType::GetSupportedLanguages, [this](const QVariant&) { return QVariant(supportedLanguages()); },
        nullptr);
    // On any failure m_routesRegistered stays false, so a later initialize() tries registration
    // again.
    if (setId < 0 || getId < 0 || listId < 0) {
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to register language service."
                             << "setLanguageRouteId:" << setId << "currentLanguageRouteId:" << getId
                             << "supportedLanguagesRouteId:" << listId;
        return;
    }
    m_routesRegistered = true;
}

void TarsilonLanguageManager::initialize()
{
    if (!m_routesRegistered)
        registerService();
    const QString language = resolveStartupLanguage();
    if (language.isEmpty()) {
        qWarning().noquote() << "[TarsilonLanguageManager] No supported language available.";
        return;
    }
    if (!applyLanguage(language, false))
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to initialize language:" << language;
}

QStringList TarsilonLanguageManager::supportedLanguages() const
{
    ZornaModuleManager& modules = ZornaModuleManager::getInstance();
    // Example: bundle {en, zh_CN, fr}, widgets {zh_CN, en}, modules {en, zh_CN} give {en, zh_CN}
    // in the bundle's order; each must then also report itself available in all three to stay.
    const QStringList candidates = intersect(intersect(m_bundle->getSupportedLanguages(), UxApplication::getSupportedLanguages()),
                                             modules.getSupportedLanguages());
    QStringList out;
    for (const QString& language : candidates) {
        if (m_bundle->getLanguageAvailable(language, QString(), nullptr) && UxApplication::getLanguageAvailable(language)
            && modules.getLanguageAvailable(language))
            out.append(language);
    }
    return out;
}

QString TarsilonLanguageManager::normalizedLanguage(const QString& language) const
{
    const QStringList supported = supportedLanguages();
    const QString defaultLanguage = AppSettingsManager::getDefaultLanguage();
    // The fallback is the default language when nothing is supported or the default is supported,
    // else the first supported one. Example: default en, supported {zh_CN}, fallback zh_CN.
    const QString fallback =
        (supported.isEmpty() || supported.contains(defaultLanguage)) ? defaultLanguage : supported.first();
    return m_bundle->normalizeLanguage(language, fallback);
}

QString TarsilonLanguageManager::resolveStartupLanguage() const
{
    const QStringList supported = supportedLanguages();
    if (supported.isEmpty())
        return QString();
    // Tried in order: the saved language, the default language, the first supported one. An empty
    // result means nothing is supported, and initialize() then applies nothing.
    const QString saved = normalizedLanguage(AppSettingsManager::instance()->getLanguage());
    if (supported.contains(saved))
        return saved;
    const QString fallback = normalizedLanguage(AppSettingsManager::getDefaultLanguage());
    if (supported.contains(fallback))
        return fallback;
    return supported.first();
}

bool TarsilonLanguageManager::applyLanguage(const QString& language, bool persist)
{
    // Without the application object no translator can be switched, so the request fails before
    // any check.
    if (!QCoreApplication::instance())
        return false;
    // An empty request names no language; it must not fall back to the default one.
    const QString normalized = language.trimmed().isEmpty() ? QString() : normalizedLanguage(language);
    const QStringList supported = supportedLanguages();
    if (normalized.isEmpty() || !supported.contains(normalized)) {
        qWarning().noquote() << "[TarsilonLanguageManager] Unsupported language:" << language
                             << "Supported languages:" << supported.join(QStringLiteral(", "));
        return false;
    }
    ZornaModuleManager& modules = ZornaModuleManager::getInstance();
    QString error;
    // All three availability checks run before any switch, so a refusal here leaves every
    // translator as it was.
    if (!m_bundle->getLanguageAvailable(normalized, QString(), &error)) {
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to prepare product translator:" << normalized;
        return false;
    }
    if (!UxApplication::getLanguageAvailable(normalized)) {
        qWarning().noquote() << "[TarsilonLanguageManager] UxWidgets language is unavailable:" << normalized;
        return false;
    }
    if (!modules.getLanguageAvailable(normalized)) {
        qWarning().noquote() << "[TarsilonLanguageManager] ZornaModule language is unavailable:" << normalized;
        return false;
    }

    const QString previousProduct = m_bundle->getCurrentLanguage();
    const QString previousUx = UxApplication::getCurrentLanguage();
    const QString previousModules = modules.getCurrentLanguage();

    // Restores each translator whose language differs from the one recorded before. An empty
    // earlier language cannot be restored and is only logged. The module translator is checked on
    // every call, the other two only when flagged.
    auto rollback = [&](bool productSwitched, bool uxSwitched) {
        if (productSwitched && m_bundle->getCurrentLanguage() != previousProduct) {
            if (previousProduct.isEmpty() || !m_bundle->setLanguage(previousProduct, QString()))
                qCritical().noquote() << "[TarsilonLanguageManager] Failed to rollback product language:"
                                      << previousProduct << "requested:" << normalized;
        }
        if (uxSwitched && UxApplication::getCurrentLanguage() != previousUx) {
            if (previousUx.isEmpty() || !UxApplication::setLanguage(previousUx))
                qCritical().noquote() << "[TarsilonLanguageManager] Failed to rollback UxWidgets language:"
                                      << previousUx << "requested:" << normalized;
        }
        if (modules.getCurrentLanguage() != previousModules) {
            if (previousModules.isEmpty() || !modules.setLanguage(previousModules))
                qCritical().noquote() << "[TarsilonLanguageManager] Failed to rollback ZornaModule language:"
                                      << previousModules << "requested:" << normalized;
        }
    };

    // The switch order is modules, widgets, product: a widget failure undoes only the modules, and
    // a product failure undoes all three.
    if (!modules.setLanguage(normalized)) {
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to apply ZornaModule language:" << normalized;
        return false;
    }
    if (!UxApplication::setLanguage(normalized)) {
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to apply UxWidgets language:" << normalized;
        rollback(false, false);
        return false;
    }
    if (!m_bundle->setLanguage(normalized, QString())) {
        qWarning().noquote() << "[TarsilonLanguageManager] Failed to apply product language:" << normalized;
        rollback(true, true);
        return false;
    }
    // Saved only once all three have switched.
    if (persist)
        AppSettingsManager::instance()->setLanguage(normalized);
    // Re-applying the current product language succeeds without the signal or the event, though
    // persist still saves it.
    if (previousProduct != normalized) {
        emit languageChanged(normalized);
        ZornaEventManager::sendEvent(ZornaEventType::ApplicationLanguageChanged, normalized);
    }
    return true;
}

#include "moc_TarsilonLanguageManager.cpp"
