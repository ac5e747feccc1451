/*
 * Supplies the setup's own translations from compiled-in row tables and picks Chinese or English
 * for the installer. Each row table becomes a hash keyed by source text, built once on first use.
 * The two translator classes look their source text up in that hash; the English one also splits
 * plural forms. The language comes from the first non-blank preferred UI language, or the system
 * locale when there is none, and is cached in a GUI-thread static. installBootstrapperTranslator
 * takes out every installed setup translator, installs the chosen one and records its id.
 */
#include <TarsilonSetup/SetupTranslation.h>

#include "SetupTranslationRows.h"

#include <os/UiLanguages.h>

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

using tarsilon::setup::SetupTextRow;

// Outside any namespace, as the resource's registration function is.
static void initSetupQtCatalogue()
{
    Q_INIT_RESOURCE(TarsilonSetupQt);
}

namespace {

const QString kChineseId = QStringLiteral("chinesesimp");
const QString kEnglishId = QStringLiteral("english");
constexpr const char* kFeatureContext = "BootstrapperProductFeature";

QHash<QString, QString> buildTable(const SetupTextRow* rows, std::size_t count)
{
    QHash<QString, QString> table;
    table.reserve(static_cast<int>(count));
    // When two rows share a source text, insert keeps the later row's translation.
    for (std::size_t i = 0; i < count; ++i)
        table.insert(QString::fromUtf8(rows[i].source), QString::fromUtf8(rows[i].translation));
    return table;
}

QString lookUp(const QHash<QString, QString>& table, const char* sourceText)
{
    if (!sourceText)
        return {};
    // An empty result means "not translated here", so Qt goes on to the next installed translator
    // and finally falls back to the source text itself.
    const auto it = table.constFind(QString::fromUtf8(sourceText));
    return it == table.constEnd() ? QString() : it.value();
}

// Touched on the GUI thread only.
QString& currentId()
{
    static QString id;
    return id;
}
QPointer<BootstrapperChineseTranslator>& chineseInstance()
{
    static QPointer<BootstrapperChineseTranslator> instance;
    return instance;
}
QPointer<BootstrapperEnglishTranslator>& englishInstance()
{
    static QPointer<BootstrapperEnglishTranslator> instance;
    return instance;
}

template <typename Translator>
void install(QPointer<Translator>& instance)
{
    // The translator is parented to the application. If it has been deleted, the QPointer reads
    // null and a fresh one is made.
    if (!instance)
        instance = new Translator(QCoreApplication::instance());
    // Qt searches the most recently installed translator first, so the call order in
    // installBootstrapperTranslator decides which table wins.
    QCoreApplication::installTranslator(instance);
}

// Qt's own texts in Chinese, from the catalogue compiled into the program; loaded on first use, null
// when it cannot be loaded.
QPointer<QTranslator>& qtChineseInstance()
{
    static QPointer<QTranslator> instance;
    return instance;
}

QTranslator* loadedQtChinese()
{
    QPointer<QTranslator>& instance = qtChineseInstance();
    // A failed load leaves the pointer null, so every later call tries the load again.
    if (!instance) {
        initSetupQtCatalogue();
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral(":/installer/qtbase_zh_CN.qm")))
            instance = translator;
        else
            delete translator;
    }
    return instance;
}

} // namespace

QString BootstrapperChineseTranslator::translate(const char*, const char* sourceText, const char*, int) const
{
    return lookUp(chineseTranslationTable(), sourceText);
}

QString BootstrapperEnglishTranslator::translate(const char*, const char* sourceText, const char*, int n) const
{
    const QString text = lookUp(englishTranslationTable(), sourceText);
    const int split = text.indexOf(QChar(0x1f));
    if (split < 0)
        return text;
    // Plural forms: singular for n == 1, plural otherwise (also without a count).
    return n == 1 ? text.left(split) : text.mid(split + 1);
}

const QHash<QString, QString>& chineseTranslationTable()
{
    static const QHash<QString, QString> table =
        buildTable(tarsilon::setup::kChineseRows, tarsilon::setup::kChineseRowCount);
    return table;
}

const QHash<QString, QString>& englishTranslationTable()
{
    static const QHash<QString, QString> table =
        buildTable(tarsilon::setup::kEnglishRows, tarsilon::setup::kEnglishRowCount);
    return table;
}

bool isChineseLanguageTag(const QString& tag)
{
    // Example: " ZH_cn " becomes "zh-cn" and matches, while "zhx" does not.
    const QString normalised = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).trimmed().toLower();
    return normalised == QLatin1String("zh") || normalised.startsWith(QLatin1String("zh-"));
}

int chineseUiLanguageOf(const QStringList& preferredLanguages)
{
    for (const QString& language : preferredLanguages) {
        // Blank entries are skipped and only the first non-blank one decides. ["", "en-US",
        // "zh-CN"] gives 0, and an empty list gives -1.
        if (!language.trimmed().isEmpty())
            return isChineseLanguageTag(language) ? 1 : 0;
    }
    return -1;
}

int detectChineseUiLanguage()
{
    return chineseUiLanguageOf(tarsilon::os::UiLanguages::preferred());
}

QString detectInstallerLanguageId()
{
    const int ui = detectChineseUiLanguage();
    // -1 means the UI languages said nothing, so the system locale's language decides instead.
    const bool chinese = ui < 0 ? QLocale::system().language() == QLocale::Chinese : ui == 1;
    return chinese ? kChineseId : kEnglishId;
}

QString currentInstallerLanguageId()
{
    // An empty id means nothing has been chosen yet, so detection runs once and the result is
    // kept.
    if (currentId().isEmpty())
        currentId() = detectInstallerLanguageId();
    return currentId();
}

void installBootstrapperTranslator(const QString& languageId)
{
    // Any id other than a case-insensitive match for the Chinese id selects English; an empty id
    // does too.
    const bool chinese = languageId.compare(kChineseId, Qt::CaseInsensitive) == 0;
    // Every setup translator is removed first, so switching language never leaves both tables
    // installed.
    if (englishInstance())
        QCoreApplication::removeTranslator(englishInstance());
    if (chineseInstance())
        QCoreApplication::removeTranslator(chineseInstance());
    if (qtChineseInstance())
        QCoreApplication::removeTranslator(qtChineseInstance());
    if (chinese) {
        // Beneath the setup's table, which is asked first.
        if (QTranslator* qt = loadedQtChinese())
            QCoreApplication::installTranslator(qt);
        install(chineseInstance());
    } else
        install(englishInstance());
    // The canonical id is stored rather than the caller's spelling, so "ChineseSimp" is recorded
    // as the Chinese id.
    currentId() = chinese ? kChineseId : kEnglishId;
}

QString productFeatureTitle(const QString& featureId)
{
    // Unknown ids give an empty title. isKnownProductFeature lists the same two ids and must stay
    // in step with this.
    if (featureId == QLatin1String("baseApplication"))
        return QCoreApplication::translate(kFeatureContext, "Tarsilon 应用程序");
    if (featureId == QLatin1String("vespiraIntegration"))
        return QCoreApplication::translate(kFeatureContext, "Vespira 集成");
    return {};
}

bool isKnownProductFeature(const QString& featureId)
{
    return featureId == QLatin1String("baseApplication") || featureId == QLatin1String("vespiraIntegration");
}
