#include "platform/linux/secret_credentials.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "account/account.h"
#include "account/account_commands.h"
#include "account/credential_store.h"
#include "account/revocation.h"

namespace cutloom::platform::linux_host {
namespace {

// These talk to a real gnome-keyring, and only to one that scripts/suites/45-keyring.sh
// started in a D-Bus session of its own (it sets CUTLOOM_TEST_KEYRING=1).
class SecretCredentialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* ours = std::getenv("CUTLOOM_TEST_KEYRING");
    if (ours == nullptr || std::string(ours) != "1") {
      GTEST_SKIP() << "runs in the keyring suite only";
    }
    auto listed = backend->list("");
    ASSERT_TRUE(listed) << listed.error().text;
    for (const auto& entry : *listed) (void)backend->remove(entry.target);
  }

  // Locks the default collection through the Secret Service's Lock call. Nothing can
  // unlock it again without a prompt, so the suite runs the test that locks it last.
  static void lock_default_collection() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GList* objects = g_list_append(nullptr, collection);
    secret_service_lock_sync(service, objects, nullptr, nullptr, nullptr);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
  }

  std::shared_ptr<CredentialBackend> backend = make_secret_credentials();
  const std::string token = std::string(64, 'a');
};

TEST_F(SecretCredentialsTest, WritesReadsListsAndDeletes) {
  account::CredentialStore store(*backend, account::system_random_source());
  const std::string main = account::main_target_name();
  ASSERT_FALSE(*store.read_credential(main));
  auto first = store.write_credential(main, token, "мира");
  ASSERT_TRUE(first) << first.error();
  auto read = store.read_credential(main);
  ASSERT_TRUE(read && *read) << (read ? "absent" : read.error());
  EXPECT_EQ((*read)->token, token);
  EXPECT_EQ((*read)->username, "мира");
  ASSERT_TRUE(store.write_credential(main, token, "   "));
  EXPECT_EQ((*store.read_credential(main))->username, std::nullopt) << "the old name is gone";

  ASSERT_TRUE(store.queue_revocation(main, token));
  auto queued = store.list_revocations(main);
  ASSERT_TRUE(queued);
  ASSERT_EQ(queued->size(), 1u);
  EXPECT_FALSE(*store.load_stored_token(main));
  ASSERT_TRUE(store.delete_credential((*queued)[0].target));
  ASSERT_TRUE(store.delete_credential(main));
  ASSERT_TRUE(store.delete_credential(main)) << "nothing to delete is success";
  EXPECT_TRUE(store.list_revocations(main)->empty());
}

using SecretCredentialsLockedTest = SecretCredentialsTest;

TEST_F(SecretCredentialsLockedTest, ALockedCollectionIsAFailureNeverAbsence) {
  account::CredentialStore store(*backend, account::system_random_source());
  const std::string main = account::main_target_name();
  ASSERT_TRUE(store.write_credential(main, token, "mira"));
  lock_default_collection();
  auto read = store.read_credential(main);
  auto listed = store.list_revocations(main);
  auto written = store.write_credential(main, token, "x");
  auto removed = store.delete_credential(main);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with(account::kCredentialStoreFailure)) << read.error();
  EXPECT_FALSE(listed);
  EXPECT_FALSE(written);
  EXPECT_FALSE(removed);

  // The program over a locked collection: start-up goes on signed out, nothing prompts,
  // and the profile page learns of the failure from its first call.
  account::AccountServices services;
  services.credentials = backend;
  services.error_line = [](std::string_view, std::string_view) {};
  auto state = account::build_account_state(std::move(services));
  const auto started = std::chrono::steady_clock::now();
  account::restore_account(*state);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(state->take_refresh_task());
  auto connection = account::account_connection("main", *state);
  ASSERT_FALSE(connection);
  EXPECT_TRUE(connection.error().starts_with(account::kCredentialStoreFailure));
}

// Against a service that owns the bus name and never answers (CUTLOOM_TEST_SILENT_SERVICE=1,
// started by the keyring suite): start-up waits only for the read's bound, and a command
// answers the credential-store message once the call's own bound has passed.
TEST(SecretCredentialsSilentTest, AServiceThatNeverAnswersIsAFailureInBoundedTime) {
  const char* silent = std::getenv("CUTLOOM_TEST_SILENT_SERVICE");
  if (silent == nullptr || std::string(silent) != "1") GTEST_SKIP() << "runs in the keyring suite";
  account::AccountServices services;
  services.credentials = make_secret_credentials();
  services.error_line = [](std::string_view, std::string_view) {};
  auto state = account::build_account_state(std::move(services));
  auto started = std::chrono::steady_clock::now();
  account::restore_account(*state);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  started = std::chrono::steady_clock::now();
  auto connection = account::account_connection("main", *state);
  ASSERT_FALSE(connection);
  EXPECT_TRUE(connection.error().starts_with(account::kCredentialStoreFailure))
      << connection.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, kCallBound + std::chrono::seconds(2));
}

}  // namespace
}  // namespace cutloom::platform::linux_host
