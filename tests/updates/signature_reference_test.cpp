// The signature check's own primitives (Ed25519 with its SHA-512, BLAKE2b-512, the
// base64 decoder) against libsodium, the library minisign itself signs with: random keys
// and messages of every length around the hashes' block edges, signatures with one bit
// flipped, and base64 texts broken in each way the decoder reports.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "updates/blake2b.h"
#include "updates/ed25519.h"
#include "updates/minisign.h"

namespace cutloom::updates {
namespace {

class SignatureReferenceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }

  std::vector<std::uint8_t> random_bytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
    return bytes;
  }

  std::mt19937 random_{20270102};
};

// Lengths on each side of the 128-byte blocks and of SHA-512's 112-byte padding edge.
const std::size_t kLengths[] = {0,   1,   63,  64,  111, 112, 113,  127, 128,
                                129, 239, 240, 255, 256, 257, 1000, 4096};

TEST_F(SignatureReferenceTest, HashesMatchLibsodiumAtEveryBlockEdge) {
  for (std::size_t length : kLengths) {
    const auto bytes = random_bytes(length);
    unsigned char sha[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(sha, bytes.data(), bytes.size());
    EXPECT_EQ(0, std::memcmp(sha, sha512(bytes).data(), sizeof sha)) << "SHA-512, " << length;
    unsigned char blake[crypto_generichash_BYTES_MAX];
    crypto_generichash(blake, sizeof blake, bytes.data(), bytes.size(), nullptr, 0);
    EXPECT_EQ(0, std::memcmp(blake, blake2b_512(bytes).data(), sizeof blake))
        << "BLAKE2b, " << length;
  }
}

TEST_F(SignatureReferenceTest, VerificationAgreesWithLibsodiumOnGoodAndDamagedSignatures) {
  for (int round = 0; round < 60; ++round) {
    unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(public_key, secret_key);
    const auto message = random_bytes(random_() % 600);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret_key);
    const std::span<const std::uint8_t, 32> key(public_key, 32);
    EXPECT_TRUE(ed25519_verify(std::span<const std::uint8_t, 64>(signature, 64), message, key))
        << round;

    // One bit flipped in R, in S, in the key or in the message: each answer is libsodium's.
    unsigned char damaged[crypto_sign_BYTES];
    std::memcpy(damaged, signature, sizeof damaged);
    damaged[random_() % sizeof damaged] ^= static_cast<unsigned char>(1u << (random_() % 8));
    EXPECT_EQ(crypto_sign_verify_detached(damaged, message.data(), message.size(), public_key) == 0,
              ed25519_verify(std::span<const std::uint8_t, 64>(damaged, 64), message, key))
        << round;
    unsigned char other_key[crypto_sign_PUBLICKEYBYTES];
    std::memcpy(other_key, public_key, sizeof other_key);
    other_key[random_() % sizeof other_key] ^= static_cast<unsigned char>(1u << (random_() % 8));
    EXPECT_EQ(
        crypto_sign_verify_detached(signature, message.data(), message.size(), other_key) == 0,
        ed25519_verify(std::span<const std::uint8_t, 64>(signature, 64), message,
                       std::span<const std::uint8_t, 32>(other_key, 32)))
        << round;
    if (!message.empty()) {
      auto changed = message;
      changed[random_() % changed.size()] ^= 1;
      EXPECT_FALSE(ed25519_verify(std::span<const std::uint8_t, 64>(signature, 64), changed, key))
          << round;
    }
  }
}

TEST_F(SignatureReferenceTest, AMalleableCopyOfTheScalarIsRefused) {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  const auto message = random_bytes(40);
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, message.data(), message.size(), secret_key);
  // S + L is the same scalar modulo the group order; a lax check would take it.
  static const std::uint8_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                         0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                         0,    0,    0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    carry += signature[32 + i] + order[i];
    signature[32 + i] = static_cast<unsigned char>(carry);
    carry >>= 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_NE(crypto_sign_verify_detached(signature, message.data(), message.size(), public_key), 0);
  EXPECT_FALSE(ed25519_verify(std::span<const std::uint8_t, 64>(signature, 64), message,
                              std::span<const std::uint8_t, 32>(public_key, 32)));
}

// The decoder's answers follow from where libsodium's decoding stops.
std::string libsodium_answer(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  const int status =
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL);
  if (status == 0 && end == text.data() + text.size()) return "ok:" + out.substr(0, length);
  const std::size_t offset = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
  return "stop:" + std::to_string(offset);
}

std::string our_answer(const std::string& text) {
  auto decoded = decode_base64(text);
  if (decoded) return "ok:" + *decoded;
  if (decoded.error() == "Invalid base64: the text ends too early or is badly padded")
    return "stop:" + std::to_string(text.size());
  const auto at = decoded.error().rfind("offset ");
  return "stop:" + decoded.error().substr(at + 7, decoded.error().size() - at - 8);
}

TEST_F(SignatureReferenceTest, Base64AnswersAreLibsodiumsForWellAndBadlyFormedTexts) {
  const std::vector<std::string> texts = {
      "",     "QQ==",  "QUI=",          "QUJD",   "QQ",
      "QQ=",  "QQ===", "QUI",           "Q",      "QR==",
      "QUJ=", "QUJD!", "QU!D",          "QQ==\n", "QUJD\n",
      "Q===", "====",  "QUJDRA==extra", "QQ=A",   "dW50cnVzdGVkIGNvbW1lbnQ6IHg=",
      "-_==", " QUJD"};
  for (const auto& text : texts) EXPECT_EQ(libsodium_answer(text), our_answer(text)) << text;
  // Random texts over the alphabet, padding and a few strangers.
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/===!\n ";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random_() % 12, 'A');
    for (auto& c : text) c = kCharacters[random_() % (sizeof kCharacters - 1)];
    EXPECT_EQ(libsodium_answer(text), our_answer(text)) << text;
  }
}

}  // namespace
}  // namespace cutloom::updates
