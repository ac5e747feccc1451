// Checks that every text extracted from the sources has a finished translation in a catalogue.
// Usage: TarsilonTranslationCoverage EXTRACTED.ts CATALOGUE.ts [ALLOWED.txt]
// ALLOWED lists texts that stay untranslated, one "context<TAB>source" a line ('#' starts a comment).
// Exit code 0 when nothing is missing, 1 with one line per missing text, 2 on unreadable input.
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextStream>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

struct Message {
    QString context;
    QString source;
    bool finished = false;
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
            current = Message{context, {}, false};
        } else if (name == QLatin1String("source")) {
            current.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            current.finished = type.isEmpty() && !text.trimmed().isEmpty();
            out << current;
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("%1: %2 at line %3").arg(path, xml.errorString()).arg(xml.lineNumber());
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s EXTRACTED.ts CATALOGUE.ts [ALLOWED.txt]\n", argv[0]);
        return 2;
    }
    QList<Message> extracted, catalogue;
    QString error;
    if (!readTs(QString::fromLocal8Bit(argv[1]), extracted, error)
        || !readTs(QString::fromLocal8Bit(argv[2]), catalogue, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const QSet<QString> allowed = argc > 3 ? readAllowed(QString::fromLocal8Bit(argv[3])) : QSet<QString>();
    QSet<QString> finished;
    for (const Message& m : catalogue)
        if (m.finished)
            finished.insert(keyOf(m.context, m.source));
    int missing = 0;
    for (const Message& m : extracted) {
        const QString key = keyOf(m.context, m.source);
        if (finished.contains(key) || allowed.contains(key))
            continue;
        std::printf("missing translation: [%s] \"%s\"\n", m.context.toUtf8().constData(), m.source.toUtf8().constData());
        ++missing;
    }
    std::printf("%d of %d texts without a finished translation\n", missing, int(extracted.size()));
    return missing == 0 ? 0 : 1;
}
