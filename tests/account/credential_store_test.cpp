/*
 * Drives a CredentialStore over a fake credential backend that the tests fill, make fail and
 * inspect directly. What the store writes is checked in the backend, and what it reads is checked
 * against entries put there without passing its write rules. The tests cover the shape of a token,
 * the limits on user names, the queue of tokens to revoke, and failures of the backend or the
 * random source. GoogleTest builds a new fixture for each test.
 */
#include "account/credential_store.h"

#include <gtest/gtest.h>

#include "support/fake_credentials.h"

namespace cutloom::account {
namespace {

using testing::FakeCredentials;

// Both constants are 64 lower-case hex digits, so each has the shape of a token and they differ
// only in content.
const std::string kToken(64, 'c');
const std::string kOther = std::string(63, 'd') + "e";

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Must stay above `store`: members are initialised in declaration order, and the store is
  // constructed from the backend.
  FakeCredentials backend;
  CredentialStore store{backend, system_random_source()};
  const std::string main = main_target_name();
};

TEST_F(CredentialStoreTest, TargetNamesComeFromSitesHost) {
  EXPECT_EQ(main, "Cutloom Desktop / cutloom.com");
}

TEST_F(CredentialStoreTest, OnlyA64DigitLowerCaseHexBlobIsAToken) {
  // The last case is 62 letters plus one two-byte character, 64 bytes in all, so counting bytes
  // alone would let it through.
  const std::pair<std::string, bool> blobs[] = {
      {kToken, true},
      {std::string(64, 'A'), false},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "g", false},
      {std::string(62, 'a') + "\xc3\xa9", false},
  };
  for (const auto& [blob, valid] : blobs) {
    backend.put(main, blob, u"mira");
    auto read = store.read_credential(main);
    // A blob of the wrong shape is not a failed read: the outer result succeeds and the inner
    // optional is empty.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->has_value(), valid) << blob;
  }
}

TEST_F(CredentialStoreTest, UserNamesFollowTheCommentRulesBothWays) {
  struct Case {
    const char* name;
    std::string username;
    bool stored;
  };
  // The limit is 256 UTF-16 units. The emoji takes two, so 254 + 2 = 256 fits and 255 + 2 = 257
  // does not, although the accepted name is 258 bytes of UTF-8.
  const Case writes[] = {
      {"plain", "mira", true},
      {"kept untrimmed", " mira ", true},
      {"blank", "   ", false},
      {"empty", "", false},
      {"with NUL", std::string("mi\0ra", 5), false},
      {"256 units", std::string(256, 'x'), true},
      {"257 units", std::string(257, 'x'), false},
      {"300 characters", std::string(300, 'x'), false},
      {"pair at the edge", std::string(254, 'a') + "\xf0\x9f\x98\x80", true},
      {"pair over the edge", std::string(255, 'a') + "\xf0\x9f\x98\x80", false},
  };
  for (const auto& c : writes) {
    // A refused name does not fail the write; the token is stored and only the comment is left
    // out.
    ASSERT_TRUE(store.write_credential(main, kToken, c.username));
    EXPECT_EQ(backend.get(main)->comment.has_value(), c.stored) << c.name;
    auto read = store.read_credential(main);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->username, c.stored ? std::optional(c.username) : std::nullopt) << c.name;
  }
  // The loop ended on a refused name, so the edge case is written again before its comment is
  // measured.
  ASSERT_TRUE(store.write_credential(main, kToken, std::string(254, 'a') + "\xf0\x9f\x98\x80"));
  auto edge = backend.get(main);
  ASSERT_TRUE(edge && edge->comment);
  EXPECT_EQ(edge->comment->size(), 256u) << "the surrogate pair counts as two units";

  const std::pair<std::u16string, std::optional<std::string>> reads[] = {
      {std::u16string(257, u'x'), std::nullopt},  // no NUL within 257 units
      {u"ab\xD800", std::nullopt},                // unpaired surrogate
      {u" \t", std::nullopt},
  };
  for (const auto& [comment, username] : reads) {
    backend.put(main, kToken, comment);
    EXPECT_EQ((*store.read_credential(main))->username, username);
  }
}

TEST_F(CredentialStoreTest, TheQueueListsEntriesUnderItsPrefixAndSkipsDamagedOnes) {
  // The same token queued twice has to give two entries with different targets.
  ASSERT_TRUE(store.queue_revocation(main, kToken));
  ASSERT_TRUE(store.queue_revocation(main, kToken));
  backend.put(main + " / revoke / damaged", "not a token");
  backend.put(main, kOther);
  backend.put("Cutloom Desktop / other.host / revoke / x", kToken);

  auto queued = store.list_revocations(main);
  ASSERT_TRUE(queued);
  ASSERT_EQ(queued->size(), 2u);
  EXPECT_NE((*queued)[0].target, (*queued)[1].target);
  for (const auto& entry : *queued) {
    EXPECT_EQ(entry.token, kToken);
    // What follows the infix is a version 4 UUID in its 36-character form: index 14 opens the
    // third group with the version, and index 19 opens the fourth with the variant.
    const std::string id = entry.target.substr(main.size() + std::string(kRevokeInfix).size());
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b');
    EXPECT_FALSE(backend.get(entry.target)->comment);
  }
  EXPECT_TRUE(backend.get(main + " / revoke / damaged")) << "a damaged entry stays";
}

TEST_F(CredentialStoreTest, AQueuedTokenIsNoLongerTheAccountsToken) {
  backend.put(main, kToken, u"mira");
  ASSERT_TRUE((*store.load_stored_token(main)).has_value());
  ASSERT_TRUE(store.queue_revocation(main, kToken));
  // The entry itself stays; only load_stored_token takes the queue into account.
  EXPECT_TRUE((*store.read_credential(main)).has_value());
  EXPECT_FALSE((*store.load_stored_token(main)).has_value());
}

TEST_F(CredentialStoreTest, FailuresGiveTheOneMessageAndChangeNothing) {
  backend.put(main, kToken);
  const std::string expected =
      "Не удалось обратиться к диспетчеру учётных данных Windows. Access is denied. (os error 5)";
  // With listing broken the store can't tell whether the token is queued, so it reports the error
  // and hands out no token.
  backend.fail_on("list");
  EXPECT_EQ(store.load_stored_token(main).error(), expected);
  backend.fail_on("list", false);
  backend.fail_on("write");
  EXPECT_EQ(store.queue_revocation(main, kToken).error(), expected);
  backend.fail_on("write", false);
  EXPECT_EQ(backend.targets(), std::vector<std::string>{main});
  // Deleting a target that does not exist counts as success.
  EXPECT_TRUE(store.delete_credential("absent"));
}

TEST_F(CredentialStoreTest, AFailingRandomSourceQueuesNothing) {
  // The source reports failure by returning an error number; EIO is 5, which ends the message
  // below.
  CredentialStore failing(backend, [](std::span<unsigned char>) { return EIO; });
  auto queued = failing.queue_revocation(main, kToken);
  ASSERT_FALSE(queued);
  EXPECT_TRUE(queued.error().starts_with(kCredentialStoreFailure));
  EXPECT_TRUE(queued.error().ends_with("(os error 5)"));
  EXPECT_TRUE(backend.targets().empty());
}

}  // namespace
}  // namespace cutloom::account
