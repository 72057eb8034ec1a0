#include "platform/linux/secret_credentials.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>

#include "common/os_thread.h"
#include "common/text.h"

namespace cutloom::platform::linux_host {

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.cutloom.desktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// A cancellable that cancels itself once kCallBound has passed. Without its watchdog
// thread (the system refused it) the call is not made: an unbounded call could hang.
class BoundedCall {
 public:
  BoundedCall() : cancellable_(g_cancellable_new()) {
    auto started = OsThread::start([this] {
      std::unique_lock lock(mutex_);
      if (!done_.wait_for(lock, kCallBound, [this] { return finished_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
    if (started) {
      watchdog_.emplace(std::move(*started));
    } else {
      g_cancellable_cancel(cancellable_);
    }
  }
  ~BoundedCall() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    watchdog_.reset();  // joins
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::optional<OsThread> watchdog_;
};

struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
};

CredentialError from_gerror(const GError* error, std::string_view fallback) {
  if (error == nullptr) return {1, std::string(fallback)};
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return {ETIMEDOUT, "The Secret Service did not answer in time."};
  }
  return {error->code, error->message};
}

CredentialError locked_error() { return {1, "The Secret Service collection is locked."}; }

template <class T>
struct Unref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

struct ListOwner {
  GList* list = nullptr;
  ~ListOwner() { g_list_free_full(list, g_object_unref); }
};

struct TableOwner {
  GHashTable* table = nullptr;
  ~TableOwner() {
    if (table != nullptr) g_hash_table_unref(table);
  }
};

CredentialResult<Ref<SecretService>> service(const BoundedCall& call) {
  ErrorOwner error;
  SecretService* opened =
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, call.get(), &error.error);
  if (opened == nullptr) {
    return std::unexpected(from_gerror(error.error, "The Secret Service is not available."));
  }
  return Ref<SecretService>(opened);
}

// The default collection, which must exist and be unlocked: a locked one would hide its
// items (an empty answer that is not "absent"), and nothing here unlocks or creates one.
CredentialResult<Ref<SecretCollection>> open_collection(SecretService* secrets,
                                                        const BoundedCall& call) {
  ErrorOwner error;
  Ref<SecretCollection> collection(secret_collection_for_alias_sync(
      secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, call.get(), &error.error));
  if (error.error != nullptr) return std::unexpected(from_gerror(error.error, ""));
  if (!collection) return std::unexpected(CredentialError{2, "No default collection exists."});
  if (secret_collection_get_locked(collection.get())) return std::unexpected(locked_error());
  return collection;
}

// The items of our schema, matched by the target when given; a locked one is a failure.
// Secrets are loaded afterwards, only for the items wanted: loading every item's secret
// in the search would trip over one that another caller is deleting.
CredentialResult<void> search(SecretService* secrets, const BoundedCall& call, const char* target,
                              ListOwner& found) {
  TableOwner attributes{g_hash_table_new(g_str_hash, g_str_equal)};
  if (target != nullptr) {
    g_hash_table_insert(attributes.table, const_cast<char*>("target"), const_cast<char*>(target));
  }
  // An item deleted by another caller between the service's answer and libsecret's look
  // at it fails the whole search; the next search no longer lists it.
  for (int attempt = 0;; ++attempt) {
    ErrorOwner error;
    found.list = secret_service_search_sync(secrets, credential_schema(), attributes.table,
                                            SECRET_SEARCH_ALL, call.get(), &error.error);
    if (error.error == nullptr) break;
    if (attempt == 2 || g_cancellable_is_cancelled(call.get())) {
      return std::unexpected(from_gerror(error.error, ""));
    }
  }
  for (GList* at = found.list; at != nullptr; at = at->next) {
    if (secret_item_get_locked(SECRET_ITEM(at->data))) return std::unexpected(locked_error());
  }
  // Nothing found can mean a locked collection hiding its items: only an unlocked one
  // makes it "none". (Items found carry their own locked state, checked above.)
  if (found.list == nullptr) {
    if (auto collection = open_collection(secrets, call); !collection) {
      return std::unexpected(collection.error());
    }
  }
  return {};
}

std::optional<std::string> attribute(SecretItem* item, const char* name) {
  TableOwner attributes{secret_item_get_attributes(item)};
  if (attributes.table == nullptr) return std::nullopt;
  auto* value = static_cast<const char*>(g_hash_table_lookup(attributes.table, name));
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The credential of an item whose secret has been loaded.
CredentialResult<RawCredential> raw_of(SecretItem* item) {
  RawCredential raw;
  raw.target = attribute(item, "target").value_or("");
  SecretValue* secret = secret_item_get_secret(item);
  if (secret == nullptr) return std::unexpected(locked_error());
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  raw.blob.assign(bytes, length);
  secret_value_unref(secret);
  if (auto name = attribute(item, "username")) {
    // The comment rules count UTF-16 units and look at no more than 257 of them.
    auto units = text::utf8_to_utf16(*name);
    if (units) {
      if (units->size() > 257) units->resize(257);
      raw.comment = std::move(*units);
    } else {
      raw.comment = std::u16string(257, u'?');
    }
  }
  return raw;
}

class SecretCredentials final : public CredentialBackend {
 public:
  CredentialResult<std::optional<RawCredential>> read(std::string_view target) override {
    BoundedCall call;
    auto secrets = service(call);
    if (!secrets) return std::unexpected(secrets.error());
    const std::string name(target);
    ListOwner found;
    if (auto searched = search(secrets->get(), call, name.c_str(), found); !searched) {
      return std::unexpected(searched.error());
    }
    if (found.list == nullptr) return std::optional<RawCredential>();
    ErrorOwner error;
    if (!secret_item_load_secret_sync(SECRET_ITEM(found.list->data), call.get(), &error.error)) {
      return std::unexpected(from_gerror(error.error, "The secret could not be read."));
    }
    auto raw = raw_of(SECRET_ITEM(found.list->data));
    if (!raw) return std::unexpected(raw.error());
    return std::optional<RawCredential>(std::move(*raw));
  }

  CredentialResult<void> write(std::string_view target, std::string_view blob,
                               const std::optional<std::u16string>& comment) override {
    BoundedCall call;
    auto secrets = service(call);
    if (!secrets) return std::unexpected(secrets.error());
    auto collection = open_collection(secrets->get(), call);
    if (!collection) return std::unexpected(collection.error());
    ErrorOwner error;

    const std::string name(target);
    std::string username;
    TableOwner attributes{g_hash_table_new(g_str_hash, g_str_equal)};
    g_hash_table_insert(attributes.table, const_cast<char*>("target"),
                        const_cast<char*>(name.c_str()));
    if (comment) {
      username = text::utf16_to_utf8_lossy(*comment);
      g_hash_table_insert(attributes.table, const_cast<char*>("username"),
                          const_cast<char*>(username.c_str()));
    }
    // Replacing keeps attributes not named; an item written without a user name must
    // lose its old one, so the old item goes first.
    if (!comment) {
      if (auto removed = remove_with(secrets->get(), call, name); !removed) return removed;
    }
    SecretValue* value =
        secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
    Ref<SecretItem> item(secret_item_create_sync(
        collection->get(), credential_schema(), attributes.table, name.c_str(), value,
        SECRET_ITEM_CREATE_REPLACE, call.get(), &error.error));
    secret_value_unref(value);
    if (!item) return std::unexpected(from_gerror(error.error, "The item was not written."));
    return {};
  }

  CredentialResult<void> remove(std::string_view target) override {
    BoundedCall call;
    auto secrets = service(call);
    if (!secrets) return std::unexpected(secrets.error());
    return remove_with(secrets->get(), call, std::string(target));
  }

  CredentialResult<std::vector<RawCredential>> list(std::string_view prefix) override {
    BoundedCall call;
    auto secrets = service(call);
    if (!secrets) return std::unexpected(secrets.error());
    ListOwner found;
    if (auto searched = search(secrets->get(), call, nullptr, found); !searched) {
      return std::unexpected(searched.error());
    }
    // The wanted items' secrets in one call to the service.
    GList* wanted = nullptr;
    for (GList* at = found.list; at != nullptr; at = at->next) {
      auto target = attribute(SECRET_ITEM(at->data), "target");
      if (target && target->starts_with(prefix)) wanted = g_list_append(wanted, at->data);
    }
    std::vector<RawCredential> listed;
    if (wanted == nullptr) return listed;
    ErrorOwner error;
    const bool loaded = secret_item_load_secrets_sync(wanted, call.get(), &error.error);
    for (GList* at = wanted; loaded && at != nullptr; at = at->next) {
      auto raw = raw_of(SECRET_ITEM(at->data));
      if (!raw) {
        g_list_free(wanted);
        return std::unexpected(raw.error());
      }
      listed.push_back(std::move(*raw));
    }
    g_list_free(wanted);
    if (!loaded) return std::unexpected(from_gerror(error.error, "The secrets could not be read."));
    return listed;
  }

 private:
  CredentialResult<void> remove_with(SecretService* secrets, const BoundedCall& call,
                                     const std::string& name) {
    ListOwner found;
    if (auto searched = search(secrets, call, name.c_str(), found); !searched) {
      return std::unexpected(searched.error());
    }
    for (GList* at = found.list; at != nullptr; at = at->next) {
      ErrorOwner error;
      // "Nothing deleted" counts as success only when no error came with it.
      if (!secret_item_delete_sync(SECRET_ITEM(at->data), call.get(), &error.error) &&
          error.error != nullptr) {
        return std::unexpected(from_gerror(error.error, ""));
      }
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialBackend> make_secret_credentials() {
  return std::make_shared<SecretCredentials>();
}

}  // namespace cutloom::platform::linux_host
