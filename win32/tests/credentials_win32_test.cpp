/*
 * Exercises the Windows credential backend and the credential store above it with real system
 * calls. Most tests write through the store and read back through it; some go straight to the
 * Win32 functions to create states or error codes that the store would not produce. Credentials
 * outlive the process, so they start by clearing whatever an earlier test or run left under the
 * program's prefix.
 */
#include "platform/win32/credentials_win32.h"

#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <wincred.h>
// clang-format on

#include "account/credential_store.h"

namespace cutloom::platform::win32 {
namespace {

// Under Wine these are the real credential calls of the current (test) user.
class WindowsCredentialsTest : public ::testing::Test {
 protected:
  // Clears through the backend and not the store, so that entries are removed by their raw target,
  // whatever they hold.
  void SetUp() override {
    auto listed = backend->list("Cutloom Desktop / ");
    ASSERT_TRUE(listed);
    for (const auto& raw : *listed) (void)backend->remove(raw.target);
  }
  // Declared before the store, which is built from a reference to it; members are initialised in
  // this order.
  std::shared_ptr<CredentialBackend> backend = make_windows_credentials();
  account::CredentialStore store{*backend, account::system_random_source()};
  const std::string main = account::main_target_name();
  const std::string token = std::string(64, 'b');
};

TEST_F(WindowsCredentialsTest, WritesReadsListsByTheRevokeFilterAndDeletes) {
  ASSERT_TRUE(store.write_credential(main, token, "mira"));
  auto read = store.read_credential(main);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->token, token);
  EXPECT_EQ((*read)->username, "mira");

  // Queuing the same token twice gives two entries, which the count below relies on.
  ASSERT_TRUE(store.queue_revocation(main, token));
  ASSERT_TRUE(store.queue_revocation(main, token));
  auto queued = store.list_revocations(main);
  ASSERT_TRUE(queued) << queued.error();
  ASSERT_EQ(queued->size(), 2u) << "the main credential is not in the list";
  // With the token queued for revocation, loading it yields no token, and yet no error.
  EXPECT_FALSE(*store.load_stored_token(main));
  for (const auto& entry : *queued) ASSERT_TRUE(store.delete_credential(entry.target));
  ASSERT_TRUE(store.delete_credential(main));
  EXPECT_TRUE(store.list_revocations(main)->empty());
}

TEST_F(WindowsCredentialsTest, NothingFoundIs1168ToTheSystem) {
  // The last error has to be read straight after the failed call, before another call can replace
  // it. The backend turns this code into ordinary answers: an empty read, a successful removal and
  // an empty list.
  EXPECT_FALSE(CredDeleteW(L"Cutloom Desktop / nothing here", CRED_TYPE_GENERIC, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(ERROR_NOT_FOUND, 1168);
  auto read = backend->read("Cutloom Desktop / nothing here");
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  EXPECT_TRUE(backend->remove("Cutloom Desktop / nothing here"));
  auto listed = backend->list("Cutloom Desktop / nothing here / revoke / ");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST_F(WindowsCredentialsTest, CommentsOf256And257UnitsWithASurrogatePairAtTheEdge) {
  // 254 units and a pair: 256 units are kept; one more and there is no comment.
  const std::string fits = std::string(254, 'a') + "\xf0\x9f\x98\x80";
  // The emoji takes two UTF-16 units, so this comes to 255 + 2 = 257. An overlong name is dropped
  // whole, not cut, and the credential itself is still written.
  const std::string over = std::string(255, 'a') + "\xf0\x9f\x98\x80";
  ASSERT_TRUE(store.write_credential(main, token, fits));
  EXPECT_EQ((*store.read_credential(main))->username, fits);
  ASSERT_TRUE(store.write_credential(main, token, over));
  EXPECT_EQ((*store.read_credential(main))->username, std::nullopt);

  // A comment written by someone else: 257 units, cut in a pair, or with an unpaired half.
  for (const std::wstring& comment :
       {std::wstring(257, L'x'), std::wstring(255, L'x') + L"\xD83D", std::wstring(L"ab\xDC00")}) {
    // Copying char by char widens correctly only because the target name is ASCII. The structure
    // takes non-const pointers, hence the local copies, which must live until CredWriteW returns.
    std::wstring name(main.begin(), main.end());
    std::wstring text = comment;
    std::string blob = token;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = name.data();
    credential.Comment = text.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0));
    auto read = store.read_credential(main);
    ASSERT_TRUE(read && *read);
    // An unusable comment costs only the user name; the credential is still read.
    EXPECT_EQ((*read)->username, std::nullopt) << comment.size();
  }
}

TEST_F(WindowsCredentialsTest, AFailureCarriesTheSystemCodeInTheMessageForm) {
  // An invalid flag makes the call itself fail; the code, not Wine's wording, is compared.
  EXPECT_FALSE(CredDeleteW(L"x", CRED_TYPE_GENERIC, 0x8000));
  // Saved at once, because the calls that build the message could overwrite the thread's last
  // error.
  const DWORD code = GetLastError();
  const std::string message =
      account::credential_failure({static_cast<std::int64_t>(code), "text"});
  EXPECT_TRUE(message.starts_with(account::kCredentialStoreFailure));
  EXPECT_TRUE(message.ends_with(" (os error " + std::to_string(code) + ")"));
  // A target of 40000 characters is longer than Windows allows for a generic credential, so the
  // write itself fails and must bring back a code and a text.
  auto written = backend->write(std::string(40000, 'n'), token, std::nullopt);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().code, 0);
  EXPECT_FALSE(written.error().text.empty());
}

}  // namespace
}  // namespace cutloom::platform::win32
