// The credential store on Linux is the Secret Service (gnome-keyring and
// others), reached through libsecret. A generic credential is one item in the
// default collection with the attributes "service" and "user"; its label is
// the Windows target name, user name "." service name.
//
// Nothing here may prompt: no call passes SECRET_SEARCH_UNLOCK, and a locked
// item or collection is refused before libsecret is asked to touch it.
// Properties are read from proxies made for the call, never from a cache
// that only a running main loop would keep current.
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <mutex>

#include "generic_credential_schema.h"

namespace platform {

const SecretSchema& posix::generic_credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "app.savoli.GenericCredential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "service";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        s.attributes[1].name = "user";
        s.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return schema;
}

namespace {

constexpr const char* content_type = "text/plain";

// The connection made once per process. It is never torn down: libsecret
// keeps its own process-wide service object anyway.
struct Store {
    SecretService* service = nullptr;
    std::string failure;  // the set-up's error text when `service` is null
    std::mutex calls;     // one libsecret call at a time
};

Store& store() {
    static Store* const instance = [] {
        auto* s = new Store;
        GError* error = nullptr;
        s->service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (s->service == nullptr) {
            s->failure = error != nullptr ? error->message : "Credential store is unavailable";
            if (error != nullptr) g_error_free(error);
        }
        return s;
    }();
    return *instance;
}

CredentialError other(std::string_view message) { return {CredentialErrorKind::Other, std::string(message)}; }

CredentialError take_error(GError* error) {
    CredentialError result = other(error != nullptr ? error->message : "Credential store call failed");
    if (error != nullptr) g_error_free(error);
    return result;
}

// The attributes of one name; the strings live as long as the table is used.
class Attributes {
public:
    explicit Attributes(CredentialName name)
        : service_(name.service), user_(name.user), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("user"), user_.data());
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { g_hash_table_unref(table_); }

    GHashTable* table() const { return table_; }

private:
    std::string service_;
    std::string user_;
    GHashTable* table_;
};

struct ItemList {
    GList* items = nullptr;
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

template <class T>
struct ObjectRef {
    T* object = nullptr;
    ObjectRef() = default;
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;
    ~ObjectRef() {
        if (object != nullptr) g_object_unref(object);
    }
};

// Its destroy function zeroes the secret before freeing it.
struct ValueRef {
    SecretValue* value = nullptr;
    ValueRef() = default;
    ValueRef(const ValueRef&) = delete;
    ValueRef& operator=(const ValueRef&) = delete;
    ~ValueRef() {
        if (value != nullptr) secret_value_unref(value);
    }
};

Result<SecretService*, CredentialError> connected(Store& s) {
    if (s.service == nullptr) return fail(other(s.failure));
    return s.service;
}

Status<CredentialError> search(SecretService* service, CredentialName name, SecretSearchFlags flags, ItemList& out) {
    Attributes attributes(name);
    GError* error = nullptr;
    out.items = secret_service_search_sync(service, &posix::generic_credential_schema(), attributes.table(), flags,
                                           nullptr, &error);
    if (error != nullptr) return fail(take_error(error));
    return {};
}

}  // namespace

Status<CredentialError> open_credential_store() {
    auto service = connected(store());
    if (!service) return service.failure();
    return {};
}

Result<SecretBuffer, CredentialError> read_credential(CredentialName name) {
    Store& s = store();
    std::lock_guard guard(s.calls);
    auto service = connected(s);
    if (!service) return service.failure();

    ItemList found;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
    if (auto searched = search(*service, name, flags, found); !searched) return searched.failure();
    if (found.items == nullptr) return fail(CredentialError{CredentialErrorKind::NotFound, "Credential not found"});

    // Unlocked items come first; a locked one is not opened, since that would prompt.
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) continue;
        ValueRef value;
        value.value = secret_item_get_secret(item);
        if (value.value == nullptr) return fail(other("Stored credential could not be read"));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.value, &length);
        if (length > max_credential_read_bytes) return fail(other(stored_credential_too_large_message));
        SecretBuffer secret(static_cast<std::size_t>(length));
        secret.append(std::string_view(bytes, length));
        return secret;
    }
    return fail(other(credential_store_locked_message));
}

Status<CredentialError> write_credential(CredentialName name, const SecretBuffer& secret) {
    if (secret.size() > max_credential_secret_bytes) return fail(other(credential_too_large_message));
    Store& s = store();
    std::lock_guard guard(s.calls);
    auto service = connected(s);
    if (!service) return service.failure();

    GError* error = nullptr;
    ObjectRef<SecretCollection> collection;
    collection.object = secret_collection_for_alias_sync(*service, SECRET_COLLECTION_DEFAULT,
                                                         SECRET_COLLECTION_NONE, nullptr, &error);
    if (error != nullptr) return fail(take_error(error));
    if (collection.object == nullptr) return fail(other(credential_store_no_collection_message));
    if (secret_collection_get_locked(collection.object)) return fail(other(credential_store_locked_message));

    ValueRef value;
    value.value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), content_type);
    Attributes attributes(name);
    const std::string label = std::string(name.user) + "." + std::string(name.service);
    ObjectRef<SecretItem> item;
    item.object = secret_item_create_sync(collection.object, &posix::generic_credential_schema(), attributes.table(),
                                          label.c_str(), value.value, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    if (error != nullptr) return fail(take_error(error));
    if (item.object == nullptr) return fail(other("Credential store refused the credential"));
    return {};
}

Status<CredentialError> delete_credential(CredentialName name) {
    Store& s = store();
    std::lock_guard guard(s.calls);
    auto service = connected(s);
    if (!service) return service.failure();

    ItemList found;
    if (auto searched = search(*service, name, SECRET_SEARCH_ALL, found); !searched) return searched.failure();
    if (found.items == nullptr) return fail(CredentialError{CredentialErrorKind::NotFound, "Credential not found"});
    // Refuse before deleting anything, so that a failure leaves every item in place.
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
        if (secret_item_get_locked(static_cast<SecretItem*>(entry->data)))
            return fail(other(credential_store_locked_message));
    }
    for (GList* entry = found.items; entry != nullptr; entry = entry->next) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(entry->data), nullptr, &error))
            return fail(take_error(error));
    }
    return {};
}

}  // namespace platform
