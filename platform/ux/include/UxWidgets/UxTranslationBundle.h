#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QTranslator;

// Where a bundle finds its translation files: <folder>/<prefix><language><suffix>.
struct UxTranslationResourceConfig {
    QString resourceDirectory;   // Qt resource folder, looked in first (":/Product/Translations")
    QString fileDirectory;       // folder on disk, looked in second
    QString filePrefix;          // "Product_"
    QString fileSuffix;          // ".qm"
    QStringList extraPrefixes;   // further files loaded with each language (<extra prefix><language><suffix>)
    QString ownerName;           // shown in log lines
};

// A set of translation files per language, installed into the application as one unit.
class UxTranslationBundle : public QObject
{
    Q_OBJECT
public:
    explicit UxTranslationBundle(QObject* parent = nullptr);
    ~UxTranslationBundle() override;   // removes the translators it installed

    void setResourceConfig(const UxTranslationResourceConfig& config);
    UxTranslationResourceConfig getResourceConfig() const;

    // Languages with a main translation file in either folder, sorted.
    QStringList getSupportedLanguages() const;
    // Whether `language` (and `secondaryLanguage`, when given) have a loadable main file.
    bool getLanguageAvailable(const QString& language, const QString& secondaryLanguage = QString(),
                              QString* error = nullptr) const;
    // The supported language that `text` names ("zh-cn", "zh_CN", "zh" …); `fallback` when none does.
    QString normalizeLanguage(const QString& text, const QString& fallback = QString()) const;
    QString getCurrentLanguage() const;
    // Loads the files of `language` (and of `secondaryLanguage`, installed beneath it for texts the first
    // lacks) and replaces the installed translators. Nothing changes when a file cannot be loaded.
    bool setLanguage(const QString& language, const QString& secondaryLanguage = QString());

private:
    QString findFile(const QString& prefix, const QString& language) const;
    bool loadLanguage(const QString& language, QList<QTranslator*>& out, QString* error) const;
    void removeInstalled();

    UxTranslationResourceConfig m_config;
    QString m_current;
    QString m_currentSecondary;
    QList<QTranslator*> m_installed;
};
