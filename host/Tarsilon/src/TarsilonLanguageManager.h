#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class UxTranslationBundle;

// Keeps the three translators of the interface in step: the product translation, the widget
// library's and the module manager's. Switches all three together, rolling back on failure.
class TarsilonLanguageManager : public QObject
{
    Q_OBJECT
public:
    static TarsilonLanguageManager* instance();

    // Registers the language routes once and applies the start-up language without saving it.
    void initialize();
    bool applyLanguage(const QString& language, bool persist);
    QStringList supportedLanguages() const;
    QString resolveStartupLanguage() const;
    QString normalizedLanguage(const QString& language) const;

    UxTranslationBundle* bundle() const { return m_bundle; }

signals:
    void languageChanged(const QString& localeName);

private:
    TarsilonLanguageManager();
    void registerService();

    UxTranslationBundle* m_bundle = nullptr;
    bool m_routesRegistered = false;
};
