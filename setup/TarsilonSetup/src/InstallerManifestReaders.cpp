/*
 * Strict readers for the manifest models, unlike the lenient reading of the product section: each
 * reader checks one member's type and reports failure through setupFail with a path such as
 * "name.member" or "array[2]" in the message. The string readers also refuse empty or padded text,
 * and the list reader refuses empty arrays and duplicates. checkManifestFields closes an object to
 * a set of allowed members. The manifestdetail helpers combine these for model sections: a header
 * with an integer schemaVersion, array elements that must be closed objects, and dependency
 * entries named by exactly one of fileName or path.
 */
#include <TarsilonSetup/InstallerManifestReaders.h>

#include "ManifestModelReaders.h"
#include "SetupJson.h"
#include "SetupText.h"

#include <QJsonArray>
#include <QRegularExpression>

QString manifestElementPath(const QString& arrayPath, int index)
{
    // For arrayPath "items" and index 2 this gives "items[2]".
    return QStringLiteral("%1[%2]").arg(arrayPath, QString::number(index));
}

bool reportManifestTypeMismatch(const QString& path, const QString& expectedType, QString* error)
{
    return setupFail(error, setupText("安装器 manifest 字段类型错误：%1，预期 %2。").arg(path, expectedType));
}

bool reportManifestBlankField(const QString& path, QString* error)
{
    return setupFail(error, setupText("安装器 manifest 字段不能为空且不能包含首尾空白：%1。").arg(path));
}

bool readManifestObject(const QJsonObject& object, const QString& key, const QString& path, QJsonObject* out,
                        QString* error)
{
    // A missing key yields an undefined value, so absence and a wrong type are reported with the
    // same type-mismatch message.
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        return reportManifestTypeMismatch(path, QStringLiteral("object"), error);
    *out = value.toObject();
    return true;
}

bool readManifestArray(const QJsonObject& object, const QString& key, const QString& path, QJsonArray* out,
                       QString* error)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return reportManifestTypeMismatch(path, QStringLiteral("array"), error);
    *out = value.toArray();
    return true;
}

bool readManifestBool(const QJsonObject& object, const QString& key, const QString& path, bool* out, QString* error)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return reportManifestTypeMismatch(path, QStringLiteral("boolean"), error);
    *out = value.toBool();
    return true;
}

bool readManifestInteger(const QJsonObject& object, const QString& key, const QString& path, int* out,
                         QString* error)
{
    const QJsonValue value = object.value(key);
    // JSON keeps numbers as doubles; a number that jsonNumberToInt does not convert to int gets
    // the same "integer" mismatch as a non-number.
    if (!value.isDouble())
        return reportManifestTypeMismatch(path, QStringLiteral("integer"), error);
    if (!jsonNumberToInt(value, out))
        return reportManifestTypeMismatch(path, QStringLiteral("integer"), error);
    return true;
}

namespace {

bool checkManifestText(const QJsonValue& value, const QString& path, QString* out, QString* error)
{
    if (!value.isString())
        return reportManifestTypeMismatch(path, QStringLiteral("string"), error);
    const QString text = value.toString();
    // Text must be non-empty and carry no leading or trailing whitespace, so " x" and "x " are
    // rejected while "a b" is accepted.
    if (text.isEmpty() || text != text.trimmed())
        return reportManifestBlankField(path, error);
    *out = text;
    return true;
}

} // namespace

bool readManifestString(const QJsonObject& object, const QString& key, const QString& path, QString* out,
                        QString* error)
{
    return checkManifestText(object.value(key), path, out, error);
}

bool readManifestStringList(const QJsonObject& object, const QString& key, const QString& path, QStringList* out,
                            QString* error)
{
    QJsonArray array;
    if (!readManifestArray(object, key, path, &array, error))
        return false;
    // An empty array is an error of its own. Later, duplicates are found by exact, case-sensitive
    // comparison and reported at the second occurrence's element path.
    if (array.isEmpty())
        return setupFail(error, setupText("安装器 manifest 数组不能为空：%1。").arg(path));
    QStringList values;
    values.reserve(array.size());
    for (int i = 0; i < array.size(); ++i) {
        const QString elementPath = manifestElementPath(path, i);
        QString text;
        if (!checkManifestText(array.at(i), elementPath, &text, error))
            return false;
        if (values.contains(text))
            return setupFail(error, setupText("安装器 manifest 包含重复值：%1（%2）。").arg(elementPath, text));
        values.append(text);
    }
    *out = values;
    return true;
}

bool checkManifestFields(const QJsonObject& object, const QSet<QString>& allowed, const QString& objectPath,
                         QString* error)
{
    // QJsonObject keeps its keys in ascending order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Only the first unsupported key in ascending order is reported.
        if (!allowed.contains(it.key()))
            return setupFail(error, setupText("安装器 manifest 包含不支持的字段：%1.%2。").arg(objectPath, it.key()));
    }
    return true;
}

bool validateSafeFileName(const QString& value, const QString& label, QString* error)
{
    // Matches reserved device names alone or with any extension, in any letter case, such as
    // "nul", "COM1" or "aux.txt".
    static const QRegularExpression deviceName(QStringLiteral("^(con|prn|aux|nul|com[1-9]|lpt[1-9])(?:\\..*)?$"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Rejects empty or whitespace-padded names, "." and "..", and any name ending in a dot.
    bool safe = !value.isEmpty() && value == value.trimmed() && value != QLatin1String(".")
        && value != QLatin1String("..") && !value.endsWith(QLatin1Char('.'));
    for (int i = 0; safe && i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Each character must lie above the control range 0x00 to 0x1F and must not be one of the
        // path and wildcard characters listed; the loop ends at the first bad character.
        safe = c.unicode() > 0x1F && !QStringView(u"\\/:*?\"<>|").contains(c);
    }
    if (safe && !deviceName.match(value).hasMatch())
        return true;
    return setupFail(error,
                     setupText("Installer manifest path field must be a safe file or directory name: %1 (%2).")
                         .arg(label, value));
}

namespace manifestdetail {

QString member(const QString& path, const char* name)
{
    return path + QLatin1Char('.') + QLatin1String(name);
}

QString DependencyName::key() const
{
    // The prefix keeps a fileName and a path with the same value apart, so "a" as fileName gives
    // "file:a" and as path "path:a".
    return (member == QLatin1String("fileName") ? QStringLiteral("file:") : QStringLiteral("path:")) + value;
}

bool readDependencyName(const QJsonObject& element, const QString& path, const QString& exactlyOneMessage,
                        DependencyName* name, QString* error)
{
    const bool hasFile = element.contains(QLatin1String("fileName"));
    const bool hasPath = element.contains(QLatin1String("path"));
    // Having both members or neither fails with the caller's message; then the present member is
    // read as a strict string at path.member.
    if (hasFile == hasPath)
        return setupFail(error, exactlyOneMessage);
    name->member = hasFile ? QStringLiteral("fileName") : QStringLiteral("path");
    return readManifestString(element, name->member, path + QLatin1Char('.') + name->member, &name->value, error);
}

bool readModelHeader(const QJsonObject& root, const QString& name, const QSet<QString>& members, QJsonObject* object,
                     int* schemaVersion, QString* error)
{
    // Short-circuits in order: the member must be an object, hold only allowed members, and have
    // an integer schemaVersion.
    return readManifestObject(root, name, name, object, error) && checkManifestFields(*object, members, name, error)
        && readManifestInteger(*object, QStringLiteral("schemaVersion"), name + QStringLiteral(".schemaVersion"),
                               schemaVersion, error);
}

bool readClosedElement(const QJsonArray& array, int index, const QString& path, const QSet<QString>& members,
                       QJsonObject* element, QString* error)
{
    // An index outside the array yields an undefined value and is reported as a type mismatch,
    // like any non-object element.
    const QJsonValue value = array.at(index);
    if (!value.isObject())
        return reportManifestTypeMismatch(path, QStringLiteral("object"), error);
    *element = value.toObject();
    return checkManifestFields(*element, members, path, error);
}

} // namespace manifestdetail
