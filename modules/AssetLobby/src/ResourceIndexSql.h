#pragma once

// Helpers shared by the resource index's statements; internal to the repository.

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

namespace ResourceIndexSql {

// Value words stored in the text columns.
inline QString kindModel() { return QStringLiteral("Model"); }
inline QString originLocal() { return QStringLiteral("Local"); }
inline QString originVespiraLocal() { return QStringLiteral("VespiraLocal"); }
inline QString available() { return QStringLiteral("Available"); }
inline QString needsDownload() { return QStringLiteral("NeedsDownload"); }
inline QString stateActive() { return QStringLiteral("Active"); }
inline QString statePendingRemoval() { return QStringLiteral("PendingRemoval"); }

// "%1 (%2)" of the database and driver texts, the database text alone, or the plain text.
QString errorText(const QSqlError& error);
// "context: sql error text"
QString stepError(const QString& context, const QSqlError& error);
void setError(QString* out, const QString& text);

// UTC ISO 8601 with milliseconds and "Z"; fixed width, so text order is time order.
QString timeText(const QDateTime& time);
QString nowText();
QDateTime parseTime(const QString& text); // invalid unless ISO 8601 with milliseconds
QString newId(); // a UUID without braces

QVariant textOrNull(const QString& text);   // a null QString binds NULL
QVariant textNotNull(const QString& text);  // binds '' for a null QString
QVariant sizeOrNull(qint64 sizeBytes);      // 0 or less binds NULL

// A path as the index keeps it: text, as every row did before, unless the path holds a byte that is not
// text (FileNames): then the name's exact bytes, a BLOB. SQLite would join such a byte's stand-in (a
// lone surrogate) with the character after it on its way to UTF-8, losing both. Compared as stored, so
// a BLOB key is never equal to a text key, and two names never share one.
QVariant pathValue(const QString& path);
// A stored path: a BLOB read back as the name of its bytes, text as it is.
QString pathText(const QVariant& value);
// Whether text may be what an index that kept every path as text made of a name that is not text: it
// holds U+FFFD or a character past U+FFFF (a byte's stand-in joined with the character after it).
bool mayBeLostAsText(const QString& path);
// A resource's locator, the path it opens: as pathValue, and its bytes too when it is text of that
// shape, so that a text locator of that shape is one the old index wrote. Keys stay as pathValue.
QVariant locatorValue(const QString& path);
// Whether a stored locator is text of that shape: it may name another file than the one it meant.
bool locatorMayBeLost(const QVariant& value);

using Binding = std::pair<const char*, QVariant>;

// Prepares `sql`, binds the named values and executes. On failure sets *error to "context: sql error".
bool run(QSqlQuery& query, const QString& sql, std::initializer_list<Binding> bindings, const QString& context,
         QString* error);

// One write transaction. BEGIN IMMEDIATE takes the write lock at once (waiting out other processes
// through the busy time-out), so a transaction that reads before it writes cannot lose its snapshot.
// Rolls back on destruction unless committed.
class Transaction
{
public:
    explicit Transaction(QSqlDatabase& db) : m_db(db) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool begin(QString* sqlError);
    bool commit(QString* sqlError);
    // The same, with *error = failText.arg(sql error text) on failure.
    bool begin(const QString& failText, QString* error);
    bool commit(const QString& failText, QString* error);
    void rollback();

private:
    QSqlDatabase& m_db;
    bool m_open = false;
};

} // namespace ResourceIndexSql
