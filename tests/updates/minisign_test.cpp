/*
 * Checks the verification of update signatures: base64 and file format first, then algorithm, key,
 * signature and finally the version named in the trusted comment. Signatures are made on the fly
 * with two generated key pairs, then damaged or paired with the wrong key, bytes or version. The
 * error texts are compared word for word, so a changed wording fails as well. A last test applies
 * the same verification to the built-in public key.
 */
#include "updates/minisign.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "support/minisign_signer.h"

namespace cutloom::updates {
namespace {

using testing::encode_base64;
using testing::MinisignSigner;

// Sample data to be signed; the byte at index 4 is the one a test flips.
const std::vector<std::uint8_t> kInstaller = {'M',  'Z',  0x90, 0x00, 0x03,
                                              0x00, 0x00, 0x00, 0x04, 0x00};

// Rewrites one line of a signature file in its base64 form.
std::string with_line(const std::string& signature_base64, std::size_t index,
                      const std::string& line) {
  // The signature is decoded, split into lines, changed at a zero-based index and encoded again.
  // Nothing is signed anew, so an edit to signed text makes the signature wrong.
  std::string file = *decode_base64(signature_base64);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    auto end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    // A final newline ends the loop without adding an empty line, so the rebuilt file keeps its
    // number of lines. A last line without a newline is still taken.
    start = end == std::string::npos ? file.size() : end + 1;
  }
  // at() throws if the file has fewer lines than expected, instead of writing outside the vector.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return encode_base64(out);
}

// Two independent key pairs: signer makes the signatures, other supplies a valid key that does not
// belong to them.
struct Fixture {
  MinisignSigner signer = *MinisignSigner::make();
  MinisignSigner other = *MinisignSigner::make();
};

Fixture& fixture() {
  // Made on first use and then shared by the tests of this program run, so they must leave the
  // keys unchanged.
  static Fixture f;
  return f;
}

TEST(MinisignTest, SignaturesAreAcceptedOrRefusedWithTheUpdaterTexts) {
  auto& f = fixture();
  // A failed signing is recorded and gives an empty string, so the case table can still be built.
  auto sign = [&](const std::string& comment, bool legacy = false) {
    auto signature = f.signer.sign(kInstaller, comment, legacy);
    EXPECT_TRUE(signature.has_value()) << signature.error();
    return signature.value_or("");
  };
  const std::string good =
      sign("timestamp:1766700000\tfile:Cutloom-Desktop_0.9.0_x64-setup.exe\tversion:0.9.0");
  std::vector<std::uint8_t> flipped = kInstaller;
  // Turns 0x04 into 0x05, a change of a single bit.
  flipped[4] ^= 0x01;
  std::string comment_edited = with_line(good, 2, "trusted comment: version:0.9.1");

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string key;
    std::string signature;
    std::string offered;
    std::optional<std::string> error;  // none: accepted
  };
  const std::string key = f.signer.public_key_base64();
  // Some cases isolate one check. Build metadata does not affect precedence, yet 0.9.0+1 is not
  // accepted for 0.9.0. The unknown algorithm has 2 + 72 = 74 bytes, the length of a real
  // signature line, so it is not refused for its size. The 3 MiB text is valid base64 and must
  // fail by its format.
  const std::vector<Case> cases = {
      {"prehashed ED", kInstaller, key, good, "0.9.0", std::nullopt},
      {"legacy Ed", kInstaller, key, sign("version:0.9.0", true), "0.9.0", std::nullopt},
      {"v prefix in the comment", kInstaller, key, sign("version:v0.9.0"), "0.9.0", std::nullopt},
      {"signed for 0.9.0, offered 0.9.1", kInstaller, key, good, "0.9.1",
       "The update was signed for version 0.9.0 but the update endpoint announced version 0.9.1. "
       "The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"build metadata differs", kInstaller, key, sign("version:0.9.0+1"), "0.9.0",
       "The update was signed for version 0.9.0+1 but the update endpoint announced version 0.9.0. "
       "The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"no version field", kInstaller, key, sign("timestamp:1\tfile:setup.exe"), "0.9.0",
       "The update signature does not specify the version it was signed for, which "
       "`requireSignedVersion` "
       "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."},
      {"another key", kInstaller, f.other.public_key_base64(), good, "0.9.0",
       "The signature was created with a different key than the one provided"},
      {"a flipped byte", flipped, key, good, "0.9.0", "The signature verification failed"},
      {"an edited trusted comment", kInstaller, key, comment_edited, "0.9.1",
       "The signature verification failed"},
      {"a signature file of garbage", kInstaller, key, encode_base64("not a signature"), "0.9.0",
       "Invalid encoding in minisign data"},
      {"a key file of garbage", kInstaller, encode_base64("untrusted comment: x\nAAAA\n"), good,
       "0.9.0", "Invalid encoding in minisign data"},
      {"an extra line", kInstaller, key, encode_base64(*decode_base64(good) + "extra\n"), "0.9.0",
       "Invalid encoding in minisign data"},
      {"megabytes of signature", kInstaller, key, encode_base64(std::string(3 << 20, 'a')), "0.9.0",
       "Invalid encoding in minisign data"},
      {"an empty key, as an unconfigured build has", kInstaller, "", good, "0.9.0",
       "Invalid encoding in minisign data"},
      {"another algorithm", kInstaller, key,
       with_line(good, 1, encode_base64("XX" + std::string(72, '\1'))), "0.9.0",
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) {
    auto result = verify_update_signature(c.bytes, c.key, c.signature, c.offered);
    if (!c.error) {
      // The streamed error is evaluated only if the expectation fails, so it is not read from a
      // successful result.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
  }
}

TEST(MinisignTest, TextThatIsNotBase64IsRefusedByTheDecoder) {
  auto& f = fixture();
  auto good = *f.signer.sign(kInstaller, "version:0.9.0");
  // Text outside the alphabet, a length that is no longer a multiple of four, and a stray
  // character at the end. These fail in the outer base64 layer and get another message than
  // decoded text that is no signature file.
  for (const std::string& bad :
       {std::string("!!!!"), good.substr(0, good.size() - 1), good + "%"}) {
    auto result = verify_update_signature(kInstaller, f.signer.public_key_base64(), bad, "0.9.0");
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_TRUE(result.error().starts_with("Invalid base64")) << result.error();
  }
}

TEST(MinisignTest, TheSignedVersionIsTheFirstVersionField) {
  struct Case {
    const char* comment;
    const char* offered;
    bool accepted;
  };
  // With two version fields the first decides, so 0.9.0 passes although 1.0.0 follows. A
  // pre-release is not accepted for its final version, and 0.9 is not completed to 0.9.0.
  const Case cases[] = {
      {"timestamp:1\tversion:0.9.0\tversion:1.0.0", "0.9.0", true},
      {"version:0.9.0-beta.1", "0.9.0-beta.1", true},
      {"version:0.9.0-beta.1", "0.9.0", false},
      {"version:latest", "latest", true},  // neither parses: equal texts
      {"version:0.9", "0.9.0", false},
      {"file:version:0.9.0", "0.9.0", false},  // a field must begin with "version:"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(require_signed_version(c.comment, c.offered).has_value(), c.accepted) << c.comment;
  }
}

}  // namespace
}  // namespace cutloom::updates

namespace cutloom::updates {
namespace {

TEST(MinisignTest, TheBuiltInKeyIsAMinisignKey) {
  // Signed by another key: the refusal names the key id, so the built-in key decoded.
  auto& f = fixture();
  auto signature = *f.signer.sign(kInstaller, "version:0.9.0");
  // A key that did not decode would give the invalid encoding text instead, so this particular
  // refusal is what proves the key readable.
  auto result = verify_update_signature(kInstaller, config::kUpdatePublicKey, signature, "0.9.0");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kOtherKey);
}

}  // namespace
}  // namespace cutloom::updates
