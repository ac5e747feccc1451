/*
 * Builds installer manifests for tests and loads them through loadInstallerManifest to check
 * either success or the refusal message. It starts from the fixture JSON and applies
 * path-addressed edits, each walked through apply, which splits off one path segment at a time and
 * rebuilds every object or array on the way back up, since the QJson containers are held by value.
 * The result is written to a fresh temporary folder. serialized swaps every "@raw:" string for its
 * bare text, so a test can put JSON the object model cannot hold into the file. The message checks
 * compare source text and the English table's text.
 */
#include "ManifestFixture.h"

#include <TarsilonSetup/InstallerManifest.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <TableTranslator.h>
#include <TestFiles.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <gtest/gtest.h>

namespace setupfixture {

namespace {

const QString kRawPrefix = QStringLiteral("@raw:");

// The path's first segment ("name" or "[3]") and the rest.
std::pair<QString, QString> splitPath(const QString& path)
{
    // Starting at 1 keeps the first character in the head; the scan stops at the next '.' or '['.
    // Example "features[1].visible" gives head "features" and rest "[1].visible"; then
    // "[1].visible" gives head "[1]" and rest "visible" once the dot is stripped.
    int end = 1;
    while (end < path.size() && path.at(end) != QLatin1Char('.') && path.at(end) != QLatin1Char('['))
        ++end;
    if (path.startsWith(QLatin1Char('[')))
        end = path.indexOf(QLatin1Char(']')) + 1;
    QString rest = path.mid(end);
    if (rest.startsWith(QLatin1Char('.')))
        rest.remove(0, 1);
    return {path.left(end), rest};
}

QJsonValue apply(const QJsonValue& node, const QString& path, const std::optional<QJsonValue>& value)
{
    const auto [head, rest] = splitPath(path);
    if (head.startsWith(QLatin1Char('['))) {
        QJsonArray array = node.toArray();
        // The digits between the brackets, so "[3]" gives 3.
        const int index = head.mid(1, head.size() - 2).toInt();
        if (rest.isEmpty()) {
            // An index equal to the array's length appends, so "[n]" on an n-element array adds an
            // element; a smaller index replaces, and no value removes the element, shifting later
            // ones down.
            if (value && index == array.size())
                array.append(*value);
            else if (value)
                array[index] = *value;
            else
                array.removeAt(index);
        } else {
            // The element is a copy, so the edited result is written back into the array before
            // returning.
            array[index] = apply(array.at(index), rest, value);
        }
        return array;
    }
    // A missing member arrives here as an undefined value, which toObject turns into an empty
    // object, so one edit can create the intermediate objects along its path.
    QJsonObject object = node.toObject();
    if (rest.isEmpty()) {
        if (value)
            object.insert(head, *value);
        else
            object.remove(head);
    } else {
        object.insert(head, apply(object.value(head), rest, value));
    }
    return object;
}

} // namespace

QJsonValue raw(const QString& jsonText)
{
    // A plain JSON string carrying the marker; serialized later writes its text into the file
    // unquoted.
    return kRawPrefix + jsonText;
}

QJsonObject baseManifest()
{
    QFile file(QStringLiteral(TARSILON_TEST_SOURCE_DIR "/tests/fixtures/installer_manifest.json"));
    // EXPECT rather than ASSERT: a missing fixture fails the test but still returns, giving an
    // empty object.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject edited(QJsonObject root, const QList<Edit>& edits)
{
    for (const Edit& edit : edits)
        root = apply(root, edit.path, edit.value).toObject();
    return root;
}

QByteArray serialized(const QJsonObject& root)
{
    QString text = QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // Matches a whole JSON string literal that begins with "@raw:", capturing its still-escaped
    // contents up to the first unescaped closing quote.
    static const QRegularExpression rawValue(QStringLiteral("\"@raw:((?:[^\"\\\\]|\\\\.)*)\""));
    QString out;
    int last = 0;
    for (auto it = rawValue.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        // Only escaped quotes are turned back into quotes; any other escape sequence is copied as
        // QJsonDocument wrote it.
        out += match.captured(1).replace(QStringLiteral("\\\""), QStringLiteral("\""));
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out.toUtf8();
}

QString writeBytes(const QByteArray& bytes, const QString& name)
{
    const QString dir = tarsilon::test::freshDir(QStringLiteral("setup-fixture"));
    const QString path = dir + QLatin1Char('/') + name;
    EXPECT_TRUE(tarsilon::test::writeFile(path, bytes));
    return path;
}

QString writeManifest(const QJsonObject& root, const QString& name)
{
    return writeBytes(serialized(root), name);
}

QString loadError(const QList<Edit>& edits)
{
    InstallerManifest manifest;
    QString error;
    const bool loaded = loadInstallerManifest(writeManifest(edited(baseManifest(), edits)), &manifest, &error);
    // A load that succeeds with a message, or fails without one, fails the test.
    EXPECT_EQ(loaded, error.isEmpty()) << error.toStdString();
    return error;
}

InstallerManifest fixtureManifest(const QList<Edit>& edits)
{
    InstallerManifest m;
    QString error;
    EXPECT_TRUE(loadInstallerManifest(writeManifest(edited(baseManifest(), edits)), &m, &error)) << error.toStdString();
    return m;
}

void expectSetupMessage(const std::function<QString()>& message, const char* source, const QStringList& args)
{
    // Each arg fills the lowest-numbered remaining placeholder, so "%1 of %2" with {"a","b"} gives
    // "a of b".
    const auto fill = [&](QString text) {
        for (const QString& arg : args)
            text = text.arg(arg);
        return text;
    };
    const QString sourceText = QString::fromUtf8(source);
    EXPECT_EQ(message(), fill(sourceText));
    const QHash<QString, QString>& english = englishTranslationTable();
    const tarsilon::test::TableTranslator translator(english);
    // Called again while `translator` exists; when the English table lacks the source text, the
    // source itself is expected.
    EXPECT_EQ(message(), fill(english.value(sourceText, sourceText))) << "through the English translator";
}

void expectRefusals(const QList<RefusalCase>& cases, const std::function<QString(const QList<Edit>&)>& read)
{
    for (const RefusalCase& c : cases) {
        // Tags every failure inside this iteration with the case's label.
        SCOPED_TRACE(c.label);
        expectSetupMessage([&] { return read(c.edits); }, c.source, c.args);
    }
}

void writeInstallFileList(const QString& folder, const QString& productKey, const QString& version,
                          const QList<ListedFile>& files)
{
    QJsonArray list;
    for (const ListedFile& file : files)
        list.append(QJsonObject{{"path", file.path},
                                {"category", "program"},
                                {"verification", "contentHash"},
                                {"components", QJsonArray::fromStringList(file.components)},
                                {"size", file.size},
                                {"sha256", QString(64, QLatin1Char('a'))}});
    const QJsonObject root{{"schemaVersion", 1},
                           {"kind", "TarsilonInstallFileManifest"},
                           {"hashAlgorithm", "SHA256"},
                           {"deliveryModelSchemaVersion", 1},
                           {"product", QJsonObject{{"productKey", productKey}, {"version", version}}},
                           {"files", list}};
    QDir().mkpath(folder);
    QSaveFile out(QDir(folder).filePath(QStringLiteral("install_file_manifest.json")));
    // If the file cannot be opened nothing is written and no test failure is raised; QSaveFile
    // replaces the target only on commit.
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        (void)out.commit();
    }
}

} // namespace setupfixture
