// GLib headers first: Qt's keyword macros would clash with them.
#include <libsecret/secret.h>

#include "os/CredentialStore.h"

#include <QLoggingCategory>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcCredentialStore, "tarsilon.os.credentials")

namespace tarsilon::os {

namespace {

// Items are looked up by target alone; user and comment only travel with the item.
constexpr const char* AttrTarget = "target";
constexpr const char* AttrUser = "user";
constexpr const char* AttrComment = "comment";

// Three string attributes closed by the null-named entry. With no schema flags, searches also
// match the schema's name, so items of another schema with the same target are not seen.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        "org.tarsilon.GenericCredential",
        SECRET_SCHEMA_NONE,
        {
            {AttrTarget, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {AttrUser, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {AttrComment, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Cancels its GCancellable when the bound passes before it is destroyed, so that no D-Bus call of one
// store operation waits longer than the bound.
class Deadline
{
public:
    // The watcher thread waits up to ms for the destructor; if time runs out first it cancels, and
    // every pending call given this cancellable fails.
    explicit Deadline(int ms)
        : m_cancellable(g_cancellable_new())
        , m_thread([this, ms] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    {
    }
    // Setting m_finished under the mutex before notifying means the thread cannot miss the
    // wake-up; joining before the unref keeps the cancellable alive while the thread may still
    // cancel it.
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
        g_object_unref(m_cancellable);
    }
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last, so the mutex, condition and flag exist before the thread that uses them
    // starts.
    std::thread m_thread;
};

// Accepts null and frees the error, so callers pass their GError whether or not a call failed.
void logError(const char* what, GError* error)
{
    if (!error)
        return;
    // Messages of the Secret Service name no secrets; they may name the collection.
    qCWarning(lcCredentialStore).noquote() << what << QString::fromUtf8(error->message);
    g_error_free(error);
}

bool sessionBusConfigured()
{
    // Without a session bus address no D-Bus call is made and every operation fails at once.
    return !qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").trimmed().isEmpty();
}

// The Secret Service and its unlocked default collection, or null. The caller unrefs both.
bool openDefaultCollection(GCancellable* cancellable, SecretService** service, SecretCollection** collection)
{
    *service = nullptr;
    *collection = nullptr;
    if (!sessionBusConfigured())
        return false;
    GError* error = nullptr;
    *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (!*service) {
        logError("Secret Service unavailable:", error);
        return false;
    }
    *collection = secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   cancellable, &error);
    if (!*collection) {
        logError("Secret Service has no default collection:", error);
        return false;
    }
    // Both pointers stay set when the collection is locked, so the caller still unrefs them; only
    // an unlocked collection makes the connection usable.
    return !secret_collection_get_locked(*collection);
}

// Holds the service and collection for one operation and unrefs whichever were set. Each caller
// builds it after its Deadline, so it is destroyed first.
struct Connection
{
    explicit Connection(GCancellable* c) { usable = openDefaultCollection(c, &service, &collection); }
    ~Connection()
    {
        if (collection)
            g_object_unref(collection);
        if (service)
            g_object_unref(service);
    }
    SecretService* service = nullptr;
    SecretCollection* collection = nullptr;
    bool usable = false;
};

// The table has no destroy functions: keys and values point at constant names and into `target`,
// which must outlive the table.
GHashTable* targetAttributes(const QByteArray& target)
{
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>(AttrTarget), const_cast<char*>(target.constData()));
    return attributes;
}

// Items of the default collection stored under `target`; the caller frees the list with
// g_list_free_full(list, g_object_unref).
GList* findItems(const Connection& connection, const QByteArray& target, bool loadSecrets, GCancellable* cancellable,
                 bool* ok)
{
    GHashTable* attributes = targetAttributes(target);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match, not just the first; secrets are loaded only when
    // asked, which read needs and write and remove do not.
    const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList* items = secret_collection_search_sync(connection.collection, schema(), attributes,
                                                 SecretSearchFlags(flags), cancellable, &error);
    g_hash_table_unref(attributes);
    *ok = error == nullptr;
    logError("Secret Service search failed:", error);
    return items;
}

QString attribute(SecretItem* item, const char* name)
{
    // secret_item_get_attributes hands back a new reference, hence the unref.
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    QString text = value ? QString::fromUtf8(value) : QString();
    g_hash_table_unref(attributes);
    return text;
}

} // namespace

int CredentialStore::callTimeoutMs()
{
    // Read once per process: "50" gives 50; unset, "0", negative or non-numeric values give
    // CallTimeoutMs.
    static const int value = [] {
        bool ok = false;
        const int v = qEnvironmentVariableIntValue("TARSILON_TEST_CREDENTIAL_TIMEOUT_MS", &ok);
        return ok && v > 0 ? v : CallTimeoutMs;
    }();
    return value;
}

bool CredentialStore::isAvailable()
{
    Deadline deadline(callTimeoutMs());
    // True only when a session bus is set, the service answers and its default collection is
    // unlocked, all within the bound.
    return Connection(deadline.cancellable()).usable;
}

bool CredentialStore::read(const QString& target, StoredCredential* out)
{
    if (!out || target.isEmpty())
        return false;
    Deadline deadline(callTimeoutMs());
    Connection connection(deadline.cancellable());
    if (!connection.usable)
        return false;
    bool ok = false;
    GList* items = findItems(connection, target.toUtf8(), true, deadline.cancellable(), &ok);
    bool found = false;
    if (items) {
        // With several items under the target only the first is read, and one without a loaded
        // secret reads as not found.
        auto* item = static_cast<SecretItem*>(items->data);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            out->userName = attribute(item, AttrUser);
            out->comment = attribute(item, AttrComment);
            // The length is used, not a terminator, so the secret keeps any embedded zero bytes.
            out->secret = QString::fromUtf8(bytes, int(length));
            secret_value_unref(value);
            found = true;
        }
    }
    g_list_free_full(items, g_object_unref);
    return found;
}

bool CredentialStore::write(const QString& target, const StoredCredential& credential)
{
    if (target.isEmpty())
        return false;
    Deadline deadline(callTimeoutMs());
    Connection connection(deadline.cancellable());
    if (!connection.usable)
        return false;
    const QByteArray targetBytes = target.toUtf8();
    const QByteArray user = credential.userName.toUtf8();
    const QByteArray comment = credential.comment.toUtf8();
    GHashTable* attributes = targetAttributes(targetBytes);
    // user and comment live until the call returns, so the table may point into them.
    g_hash_table_insert(attributes, const_cast<char*>(AttrUser), const_cast<char*>(user.constData()));
    g_hash_table_insert(attributes, const_cast<char*>(AttrComment), const_cast<char*>(comment.constData()));
    const QByteArray secret = credential.secret.toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    GError* error = nullptr;
    // Replaces an item with the same attributes; items of another user or comment go below.
    SecretItem* stored = secret_item_create_sync(connection.collection, schema(), attributes, targetBytes.constData(),
                                                 value, SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored) {
        logError("Secret Service refused the credential:", error);
        return false;
    }
    // The new item's D-Bus object path tells it apart from the search results.
    const QByteArray storedPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(stored));
    bool ok = false;
    GList* items = findItems(connection, targetBytes, false, deadline.cancellable(), &ok);
    // Every other item under the target is deleted so that read finds only the new one; a failed
    // deletion is logged and write still succeeds.
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<SecretItem*>(it->data);
        if (storedPath == g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)))
            continue;
        GError* deleteError = nullptr;
        if (!secret_item_delete_sync(item, deadline.cancellable(), &deleteError))
            logError("Secret Service kept an older credential:", deleteError);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(stored);
    return true;
}

bool CredentialStore::remove(const QString& target)
{
    if (target.isEmpty())
        return false;
    Deadline deadline(callTimeoutMs());
    Connection connection(deadline.cancellable());
    if (!connection.usable)
        return false;
    bool ok = false;
    GList* items = findItems(connection, target.toUtf8(), false, deadline.cancellable(), &ok);
    // Stops at the first refused deletion, and a failed search deletes nothing; both return false.
    // No items at all is success.
    for (GList* it = items; ok && it; it = it->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(it->data), deadline.cancellable(), &error)) {
            logError("Secret Service refused the removal:", error);
            ok = false;
        }
    }
    g_list_free_full(items, g_object_unref);
    return ok;
}

} // namespace tarsilon::os
