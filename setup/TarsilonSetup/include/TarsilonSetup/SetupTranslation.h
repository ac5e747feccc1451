#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>

// The setup program's two languages, "chinesesimp" and "english", from compiled-in tables; no
// translation files. Lookups ignore the context, so a source text reads the same everywhere, and an
// absent row falls through to the source text itself.

// English source texts in simplified Chinese.
class BootstrapperChineseTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    ~BootstrapperChineseTranslator() override = default;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// Chinese source texts and the "manifest.component.<id>" keys in English.
class BootstrapperEnglishTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    ~BootstrapperEnglishTranslator() override = default;
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// Built on first use, then read-only; safe to read from any thread.
const QHash<QString, QString>& chineseTranslationTable();
const QHash<QString, QString>& englishTranslationTable();

// "zh" or "zh-…" after "_" → "-", trimming and lower-casing.
bool isChineseLanguageTag(const QString& tag);
// 1 when the first non-blank language is Chinese, 0 for another language, -1 when none is set.
int chineseUiLanguageOf(const QStringList& preferredLanguages);
// The same for the user's interface languages (the locale environment).
int detectChineseUiLanguage();
// "chinesesimp" or "english"; with no interface language set, the system locale decides.
QString detectInstallerLanguageId();
// The installed language id; the detected one until a translator is installed.
QString currentInstallerLanguageId();
// Removes the installed setup translator and installs the one for `languageId` ("chinesesimp",
// ignoring case, else English). One instance per class, parented to the application. With Chinese, Qt's
// own catalogue (file dialogs, text field menus, standard buttons) goes beneath it. Refreshes nothing.
void installBootstrapperTranslator(const QString& languageId);

// The built-in titles of "baseApplication" and "vespiraIntegration", translated now; empty otherwise.
QString productFeatureTitle(const QString& featureId);
bool isKnownProductFeature(const QString& featureId);
