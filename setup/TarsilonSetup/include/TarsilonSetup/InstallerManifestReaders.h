#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Strict readers and name checks shared by the installer manifest and its feature and delivery
// models. Each reads member `key` of `object`, names problems by `path` (a field path such as
// "featureModel.features[0].modules[1]") and on failure sets *error (when given) to one translated
// message and returns false. Re-entrant; the patterns are compiled once per process.

// "<arrayPath>[<index>]": the field path of an array element.
QString manifestElementPath(const QString& arrayPath, int index);

// The two generic messages; both return false.
bool reportManifestTypeMismatch(const QString& path, const QString& expectedType, QString* error);
bool reportManifestBlankField(const QString& path, QString* error);

// The member must be a JSON object ("object") or array ("array"; emptiness is not tested).
[[nodiscard]] bool readManifestObject(const QJsonObject& object, const QString& key, const QString& path,
                                      QJsonObject* out, QString* error);
[[nodiscard]] bool readManifestArray(const QJsonObject& object, const QString& key, const QString& path,
                                     QJsonArray* out, QString* error);
// The member must be a JSON boolean ("boolean").
[[nodiscard]] bool readManifestBool(const QJsonObject& object, const QString& key, const QString& path, bool* out,
                                    QString* error);
// The member must be a whole JSON number in 32-bit range ("integer"): 1.0 passes, 1.5 and 3e10 fail.
// *out holds the value read (0 when out of range) even when the whole-number test fails.
[[nodiscard]] bool readManifestInteger(const QJsonObject& object, const QString& key, const QString& path, int* out,
                                       QString* error);
// The member must be a JSON string ("string"), non-empty and without surrounding white space.
[[nodiscard]] bool readManifestString(const QJsonObject& object, const QString& key, const QString& path,
                                      QString* out, QString* error);
// The member must be a non-empty array of distinct strings, each non-empty and unpadded. *out is
// replaced only on success; element order is kept.
[[nodiscard]] bool readManifestStringList(const QJsonObject& object, const QString& key, const QString& path,
                                          QStringList* out, QString* error);

// Every key of `object` must be allowed; the first other key in ascending order fails.
[[nodiscard]] bool checkManifestFields(const QJsonObject& object, const QSet<QString>& allowed,
                                       const QString& objectPath, QString* error);

// A single file or folder name that is safe on every platform the product names: not empty, not padded,
// not "." or "..", no trailing dot, none of \ / : * ? " < > | or control characters, and no reserved
// device name (con, prn, aux, nul, com1-9, lpt1-9, with or without an extension, any letter case).
[[nodiscard]] bool validateSafeFileName(const QString& value, const QString& label, QString* error);
