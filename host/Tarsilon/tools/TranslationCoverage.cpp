// Checks that every text extracted from the sources has a finished translation in the catalogues.
//
//   TarsilonTranslationCoverage prepare SOURCE_ROOT MIRROR_DIR LIST_FILE FOLDER...
//     Copies the .cpp/.h files of the folders (tests excluded) to MIRROR_DIR and writes their list.
//     A helper that wraps QCoreApplication::translate with a fixed context
//     ("QString lobbyText(const char* text) { return QCoreApplication::translate("AssetLobby", text); }",
//     or such a lambda), defined in the file or in a header it includes (directly or through other
//     headers), is made visible to lupdate: in the copy, each call of it with a string literal becomes
//     QT_TRANSLATE_NOOP with that context. Lines stay where they are.
//
//   TarsilonTranslationCoverage check [--unfinished CONTEXT<TAB>SOURCE]... EXTRACTED.ts ALLOWED.txt
//                                     MIRROR_DIR CATALOGUE.ts...
//     ALLOWED lists texts that stay untranslated, one "context<TAB>source" a line ('#' starts a comment).
//     A text counts as translated when any catalogue has a finished entry for it (the running
//     program installs all of them). Each missing text is named with its file and line. Catalogue
//     entries that the extraction does not see are listed; more than 1 % of the entries fail the check,
//     so that a helper the check no longer finds cannot hide its texts.
//
// Exit code 0 when nothing is missing, 1 with one line per missing text (or with the extraction well
// below the catalogues), 2 on unreadable input.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>
#include <utility>

namespace {

struct Message {
    QString context;
    QString source;
    bool finished = false;
    QStringList locations;
    bool retired = false;   // "obsolete" or "vanished": no longer a text of the program
};

QString keyOf(const QString& context, const QString& source)
{
    return context + QLatin1Char('\t') + source;
}

bool readTs(const QString& path, QList<Message>& out, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            current = Message{context, {}, false, {}};
        } else if (name == QLatin1String("location")) {
            const auto attributes = xml.attributes();
            current.locations << attributes.value(QLatin1String("filename")).toString() + QLatin1Char(':')
                    + attributes.value(QLatin1String("line")).toString();
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            current.finished = type.isEmpty() && !text.trimmed().isEmpty();
            current.retired = type == QLatin1String("obsolete") || type == QLatin1String("vanished");
            out << current;
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString(), QString::number(xml.lineNumber()));
        return false;
    }
    return true;
}

QSet<QString> readAllowed(const QString& path)
{
    QSet<QString> allowed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return allowed;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            allowed.insert(line);
    }
    return allowed;
}

// Fixed-context helpers defined in a file (the context a literal or a constant of the file): name -> context.
QHash<QString, QString> helpersOf(const QString& text)
{
    // QString name(const char* p) { return [p ? ]QCoreApplication::translate("Context", p) ...
    static const QRegularExpression function(QString::fromLatin1(
        R"re(\bQString\s+(\w+)\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*\{\s*return\s+(?:\2\s*\?\s*)?)re"
        R"re(QCoreApplication::translate\(\s*(?:"([^"]+)"|(\w+))\s*,\s*\2\s*\))re"));
    // auto name = [](const char* p) { return QCoreApplication::translate("Context", p); };
    static const QRegularExpression lambda(QString::fromLatin1(
        R"re(\bauto\s+(\w+)\s*=\s*\[[^\]]*\]\s*\(\s*const\s+char\s*\*\s*(\w+)\s*\)\s*(?:->\s*QString\s*)?\{\s*return\s+)re"
        R"re(QCoreApplication::translate\(\s*(?:"([^"]+)"|(\w+))\s*,\s*\2\s*\))re"));
    QHash<QString, QString> helpers;
    for (const QRegularExpression* re : {&function, &lambda}) {
        auto it = re->globalMatch(text);
        while (it.hasNext()) {
            const auto match = it.next();
            QString context = match.captured(3);
            if (context.isEmpty()) {
                // The context named by a constant of the file: kContext = "Context".
                const QRegularExpression constant(
                    QString::fromLatin1(R"re(\b%1\s*=\s*"([^"]+)")re").arg(QRegularExpression::escape(match.captured(4))));
                context = constant.match(text).captured(1);
            }
            if (!context.isEmpty())
                helpers.insert(match.captured(1), context);
        }
    }
    return helpers;
}

QString rewriteHelperCalls(QString text, const QHash<QString, QString>& helpers)
{
    for (auto it = helpers.cbegin(); it != helpers.cend(); ++it) {
        // A call with a literal, not a member call (x.tr, A::tr, p->tr).
        const QRegularExpression call(QString::fromLatin1(R"re((?<![\w.:>])%1\(\s*")re").arg(QRegularExpression::escape(it.key())));
        QString replacement = QStringLiteral("QT_TRANSLATE_NOOP(\"%1\", \"").arg(it.value());
        text.replace(call, replacement);
    }
    return text;
}

// The files a source includes by a quoted or angled name: beside it first, else the one scanned file whose
// path ends with that name (none when several do).
QStringList includesOf(const QString& relative, const QString& text, const QHash<QString, QString>& files,
                       const QMultiHash<QString, QString>& byName)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*[<"]([^>"]+)[>"])re"),
                                             QRegularExpression::MultilineOption);
    QStringList out;
    auto it = include.globalMatch(text);
    while (it.hasNext()) {
        const QString name = QDir::cleanPath(it.next().captured(1));
        const QString beside = QDir::cleanPath(QFileInfo(relative).path() + QLatin1Char('/') + name);
        if (files.contains(beside)) {
            out << beside;
            continue;
        }
        QStringList candidates;
        for (const QString& path : byName.values(QFileInfo(name).fileName()))
            if (path == name || path.endsWith(QLatin1Char('/') + name))
                candidates << path;
        if (candidates.size() == 1)
            out << candidates.first();
    }
    return out;
}

// The helpers a file sees: its own, then those of the headers it includes, directly or through others.
QHash<QString, QString> visibleHelpers(const QString& relative, const QHash<QString, QStringList>& includes,
                                       const QHash<QString, QHash<QString, QString>>& helpers)
{
    QHash<QString, QString> out = helpers.value(relative);
    QSet<QString> seen{relative};
    QStringList pending = includes.value(relative);
    while (!pending.isEmpty()) {
        const QString header = pending.takeFirst();
        if (seen.contains(header))
            continue;
        seen.insert(header);
        const QHash<QString, QString> found = helpers.value(header);
        for (auto h = found.cbegin(); h != found.cend(); ++h)
            if (!out.contains(h.key()))
                out.insert(h.key(), h.value());
        pending << includes.value(header);
    }
    return out;
}

int prepare(const QStringList& args)
{
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: prepare SOURCE_ROOT MIRROR_DIR LIST_FILE FOLDER...\n");
        return 2;
    }
    const QDir root(args[0]);
    const QString mirror = args[1];
    // Every file first: a helper may live in a header that another folder's file includes.
    QHash<QString, QString> files;                  // relative path -> text
    QMultiHash<QString, QString> byName;            // file name -> relative paths
    QHash<QString, QHash<QString, QString>> helpers; // relative path -> helpers it defines
    for (const QString& folder : args.mid(3)) {
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = root.relativeFilePath(path);
            if (relative.contains(QLatin1String("/tests/")) || files.contains(relative))
                continue;
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 2;
            }
            const QString text = QString::fromUtf8(in.readAll());
            files.insert(relative, text);
            byName.insert(QFileInfo(relative).fileName(), relative);
            const auto defined = helpersOf(text);
            if (!defined.isEmpty())
                helpers.insert(relative, defined);
        }
    }
    QHash<QString, QStringList> includes;   // relative path -> the scanned files it includes
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        includes.insert(file.key(), includesOf(file.key(), file.value(), files, byName));
    QStringList listed;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString& relative = file.key();
        const auto seen = visibleHelpers(relative, includes, helpers);
        const QString text = seen.isEmpty() ? file.value() : rewriteHelperCalls(file.value(), seen);
        const QString target = QDir(mirror).filePath(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
            return 2;
        }
        listed << QDir(mirror).absoluteFilePath(relative);
    }
    listed.sort();
    QSaveFile list(args[2]);
    if (!list.open(QIODevice::WriteOnly) || list.write((listed.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0
        || !list.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 2;
    }
    return 0;
}

int check(QStringList args)
{
    // "--unfinished CONTEXT<TAB>SOURCE": read that catalogue entry as unfinished (the check's own proof
    // that it sees a text).
    QSet<QString> unmarked;
    for (int i = args.indexOf(QStringLiteral("--unfinished")); i >= 0 && i + 1 < args.size();
         i = args.indexOf(QStringLiteral("--unfinished"))) {
        unmarked.insert(args[i + 1]);
        args.erase(args.begin() + i, args.begin() + i + 2);
    }
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: check [--unfinished CONTEXT<TAB>SOURCE]... EXTRACTED.ts ALLOWED.txt MIRROR_DIR "
                             "CATALOGUE.ts...\n");
        return 2;
    }
    QList<Message> extracted, catalogue;
    QString error;
    if (!readTs(args[0], extracted, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    for (const QString& path : args.mid(3)) {
        if (!readTs(path, catalogue, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 2;
        }
    }
    const QSet<QString> allowed = readAllowed(args[1]);
    const QString mirror = QDir(args[2]).absolutePath() + QLatin1Char('/');
    QSet<QString> finished, entries;
    for (const Message& m : catalogue) {
        const QString key = keyOf(m.context, m.source);
        if (!m.retired)
            entries.insert(key);
        if (m.finished && !unmarked.contains(key))
            finished.insert(key);
    }
    int missing = 0;
    QSet<QString> seen;
    for (const Message& m : extracted) {
        const QString key = keyOf(m.context, m.source);
        seen.insert(key);
        if (finished.contains(key) || allowed.contains(key))
            continue;
        // lupdate writes file names relative to the extracted file.
        QStringList where;
        for (const QString& location : m.locations)
            where << QDir::cleanPath(QFileInfo(args[0]).absoluteDir().absoluteFilePath(location)).remove(mirror);
        std::printf("missing translation: [%s] \"%s\" in %s\n", m.context.toUtf8().constData(),
                    m.source.toUtf8().constData(), where.join(QLatin1String(", ")).toUtf8().constData());
        ++missing;
    }
    std::printf("%d of %d texts without a finished translation\n", missing, int(seen.size()));

    // Catalogue entries the extraction does not see: texts removed from the code, or texts the check has
    // gone blind to (a helper it no longer finds). More than a few fail the check.
    QStringList unseen;
    for (const QString& key : entries)
        if (!seen.contains(key))
            unseen << key;
    unseen.sort();
    for (const QString& key : qAsConst(unseen))
        std::printf("not in the sources: [%s] \"%s\"\n", key.section(QLatin1Char('\t'), 0, 0).toUtf8().constData(),
                    key.section(QLatin1Char('\t'), 1).toUtf8().constData());
    const int tolerated = int(entries.size()) / 100;
    const bool blind = unseen.size() > tolerated;
    std::printf("%d of the catalogues' %d entries not among the extracted texts (at most %d tolerated)\n",
                int(unseen.size()), int(entries.size()), tolerated);
    if (blind)
        std::printf("the extraction falls well below the catalogues: texts reach translate in a way the check "
                    "does not see, or the catalogues keep removed texts\n");
    return missing == 0 && !blind ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("prepare"))
        return prepare(args);
    if (mode == QLatin1String("check"))
        return check(std::move(args));
    std::fprintf(stderr, "usage: %s prepare|check ...\n", argv[0]);
    return 2;
}
