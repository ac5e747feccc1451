/*
 * Implements the helpers shared by the resource index statements: error text assembly, UTC time
 * text and parsing, new ids, NULL-aware bindings, and paths stored either as text or as their
 * exact bytes. It also provides a prepare-bind-execute runner and a write transaction that rolls
 * back unless committed. Failures reach callers through optional out-parameters via setError, so
 * any caller may pass null to ignore the message.
 */
#include "ResourceIndexSql.h"

#include "os/FileNames.h"

#include <QSqlError>
#include <QUuid>

namespace ResourceIndexSql {

// Combines the database and driver texts when both are present, for example "disk I/O error
// (Unable to fetch row)". It falls back to the database text alone, then to QSqlError::text().
QString errorText(const QSqlError& error)
{
    const QString database = error.databaseText();
    const QString driver = error.driverText();
    if (!database.isEmpty() && !driver.isEmpty())
        return QStringLiteral("%1 (%2)").arg(database, driver);
    if (!database.isEmpty())
        return database;
    return error.text();
}

QString stepError(const QString& context, const QSqlError& error)
{
    return QStringLiteral("%1: %2").arg(context, errorText(error));
}

void setError(QString* out, const QString& text)
{
    if (out)
        *out = text;
}

QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QString nowText()
{
    return timeText(QDateTime::currentDateTimeUtc());
}

QDateTime parseTime(const QString& text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QVariant textOrNull(const QString& text)
{
    // A null variant of string type binds SQL NULL, while an empty but non-null QString still
    // binds ''.
    return text.isNull() ? QVariant(QVariant::String) : QVariant(text);
}

QVariant textNotNull(const QString& text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant sizeOrNull(qint64 sizeBytes)
{
    // Unknown or empty sizes such as -1 or 0 bind NULL, so only a positive byte count is ever
    // stored.
    return sizeBytes > 0 ? QVariant(sizeBytes) : QVariant(QVariant::LongLong);
}

QVariant pathValue(const QString& path)
{
    // Plain text paths stay text, which keeps them equal to rows written as text; only names
    // holding kept bytes become a BLOB.
    if (!tarsilon::os::FileNames::holdsKeptBytes(path))
        return QVariant(path);
    return QVariant(tarsilon::os::FileNames::toBytes(path));
}

QString pathText(const QVariant& value)
{
    if (value.userType() == QMetaType::QByteArray)
        return tarsilon::os::FileNames::fromBytes(value.toByteArray());
    return value.toString();
}

bool mayBeLostAsText(const QString& path)
{
    for (const QChar c : path)
        if (c.isHighSurrogate() || c == QChar::ReplacementCharacter)
            return true;
    return false;
}

QVariant locatorValue(const QString& path)
{
    if (!mayBeLostAsText(path))
        return pathValue(path);
    return QVariant(tarsilon::os::FileNames::toBytes(path));
}

bool locatorMayBeLost(const QVariant& value)
{
    // A BLOB locator already holds exact bytes, so only text can be of the lost shape.
    return value.userType() != QMetaType::QByteArray && mayBeLostAsText(value.toString());
}

bool run(QSqlQuery& query, const QString& sql, std::initializer_list<Binding> bindings, const QString& context,
         QString* error)
{
    // Forward-only avoids caching rows that the callers only read once, in order.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        setError(error, stepError(context, query.lastError()));
        return false;
    }
    for (const Binding& binding : bindings)
        query.bindValue(QLatin1String(binding.first), binding.second);
    if (!query.exec()) {
        setError(error, stepError(context, query.lastError()));
        return false;
    }
    return true;
}

Transaction::~Transaction()
{
    rollback();
}

bool Transaction::begin(QString* sqlError)
{
    QSqlQuery query(m_db);
    // IMMEDIATE takes the write lock before any read inside the transaction.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        setError(sqlError, errorText(query.lastError()));
        return false;
    }
    m_open = true;
    return true;
}

bool Transaction::commit(QString* sqlError)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        setError(sqlError, errorText(query.lastError()));
        return false; // the destructor rolls back
    }
    m_open = false;
    return true;
}

bool Transaction::begin(const QString& failText, QString* error)
{
    QString sqlError;
    if (begin(&sqlError))
        return true;
    setError(error, failText.arg(sqlError));
    return false;
}

bool Transaction::commit(const QString& failText, QString* error)
{
    QString sqlError;
    if (commit(&sqlError))
        return true;
    setError(error, failText.arg(sqlError));
    return false;
}

void Transaction::rollback()
{
    if (!m_open)
        return;
    // m_open is cleared before ROLLBACK, so a failed rollback is neither reported nor retried by
    // the destructor.
    m_open = false;
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

} // namespace ResourceIndexSql
