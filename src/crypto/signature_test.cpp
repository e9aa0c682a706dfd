// Signatures made with the openssl command line, checked with the
// platform's cryptography (libcrypto here, CNG under Wine):
//   openssl ecparam -name prime256v1 -genkey -noout -out a.pem
//   openssl ec -in a.pem -pubout -out a.pub
//   openssl dgst -sha256 -sign a.pem -out msg.sig msg
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/signature.h"
#include "testing/status_matchers.h"

namespace zandrel::crypto {
namespace {

const std::string kKeyA =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgc/VofagLveTPKLrfOfDE/2UBEJO\n"
    "GpTLxIxJ2BEfIMbLBICv6sYGVdIQ87DvyKImFe+BdUVcScU9SFhFeT3GoA==\n"
    "-----END PUBLIC KEY-----\n";
// A valid key that made neither signature below. It serves as the wrong key on its own and as a
// first key that must be passed over.
const std::string kKeyB =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEnI2YMYtfu2gZg5YTP2mtzVGP3ZrO\n"
    "6knLb217PVBEAWP7LD1m7FATcArUBfjiyZTKRoWGvKFaoXhGh1R7ZSei4A==\n"
    "-----END PUBLIC KEY-----\n";
// Key A with its point compressed, and an RSA key: neither is accepted.
const std::string kKeyACompressed =
    "-----BEGIN PUBLIC KEY-----\n"
    "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACgc/VofagLveTPKLrfOfDE/2UBEJO\n"
    "GpTLxIxJ2BEfIMY=\n"
    "-----END PUBLIC KEY-----\n";
// Its markers and base64 are in order, so the refusal has to come from the size and prefix test.
const std::string kRsaKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDDU/ecEXMKdxQw2vLOptmv/MRI\n"
    "rnn4W+1tNdoLUYTWavKOIIdk6bqORkmceuhozhZ1UGCk3cqfJTyoMcW4DuScbzXb\n"
    "bVLerdaTSqXxBwpVGGKojjqubm7GE+D5tGyI8o/1jT4gpTJSl0K+DiklIeCh73Wb\n"
    "+IuzCIaHqM3fGgsTHwIDAQAB\n"
    "-----END PUBLIC KEY-----\n";

// The final newline is part of the signed bytes, and removing it would invalidate both signatures
// and the digest expected below.
const std::string kMessage = "{\"version\":\"1.1.0\"}\n";

// Reads two digits per byte, so "01ff" gives the bytes 01 and ff. A last digit without a partner
// is dropped.
std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Two signatures of kMessage by key A: r and s both with a leading zero
// byte (33 bytes each), and both of 32 bytes.
const std::string kSignatureLong = FromHex(
    "3046022100b0d36a399bdabe84f63d6d03d5634cdfb2ea3cfa80e6caff9f19785f0d9d1d0d022100abc0109f9b236c"
    "482d94d5c15aa86cf3511394074df5882d1a027cf2be3dc17f");
// The second byte shows the difference: 0x44 is 68, or 2 * (2 + 32), where the long one has 0x46,
// or 2 * (2 + 33).
const std::string kSignatureShort = FromHex(
    "3044022052c57f4f8534d2972272c369f2724a600af4b75e20c281a7dcc5a46af71744bd02205cbd774ac4566a75a6"
    "e9c7dd2c4e78207ea82dbd3271430d52abca9af0988b8d");

TEST(Sha256Test, MatchesKnownDigests) {
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  };
  // The first case makes no Update call and expects the digest of empty input. "abc" comes whole
  // and in pieces with an empty one between them, and must give the same digest both ways.
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {{kMessage}, "0b561fd56d375b2c3cce7b5ce73605d405291ce2cbb1ac016945384fc5ea68e5"},
  };
  for (const Case& c : cases) {
    // Each case needs a new object, because Finish leaves the old one spent.
    auto hash = Sha256::New();
    ASSERT_OK(hash);
    for (const std::string& piece : c.pieces) (*hash)->Update(piece);
    EXPECT_EQ(Hex((*hash)->Finish()), c.want);
  }
}

TEST(VerifySignedByAnyTest, AcceptsOnlyWhatATrustedKeySigned) {
  const std::string kUntrusted = "the release is not signed by a trusted key";
  std::string tampered = kMessage;
  // Index 12 is the first digit of the version, so the text stays well-formed JSON and reads
  // 2.1.0.
  tampered[12] = '2';
  std::string flipped = kSignatureShort;
  // r begins at index 4, after two headers of two bytes, so this changes a bit inside r. The DER
  // structure stays intact and only the signature arithmetic can refuse it.
  flipped[10] ^= 1;
  struct Case {
    const char* name;
    std::string keys;
    std::string data;
    std::string signature;
    std::string want;  // "" for success
  };
  // Malformed signatures expect the same message as a wrong key, since VerifyDigest answers false
  // for them. The case without keys differs: it fails in ParsePublicKeys, before anything is
  // hashed, and carries the prefix added by Wrap.
  const Case cases[] = {
      {"signed by the key", kKeyA, kMessage, kSignatureLong, ""},
      {"integers without a leading zero", kKeyA, kMessage, kSignatureShort, ""},
      {"the signing key second of two", kKeyB + kKeyA, kMessage, kSignatureLong, ""},
      {"another key", kKeyB, kMessage, kSignatureLong, kUntrusted},
      {"one byte of the data changed", kKeyA, tampered, kSignatureLong, kUntrusted},
      {"one bit of the signature changed", kKeyA, kMessage, flipped, kUntrusted},
      {"no signature", kKeyA, kMessage, "", kUntrusted},
      {"a signature that is not DER", kKeyA, kMessage, "not a signature", kUntrusted},
      {"a signature with trailing bytes", kKeyA, kMessage, kSignatureShort + "x", kUntrusted},
      {"no keys", "", kMessage, kSignatureLong, "the build's release keys: no PUBLIC KEY block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifySignedByAny(c.keys, c.data, c.signature).message(), c.want);
  }
}

TEST(ParsePublicKeysTest, ReadsEveryP256BlockAndRefusesOthers) {
  // The text before the first block and the blank line between the blocks must be skipped.
  auto two = ParsePublicKeys("comment line\n" + kKeyA + "\n" + kKeyB);
  ASSERT_OK(two);
  ASSERT_EQ(two->size(), 2u);
  // The point starts with X; the 04 marker before it belongs to the prefix and must not show up
  // here.
  EXPECT_EQ(Hex((*two)[0].point).substr(0, 8), "81cfd5a1");
  EXPECT_EQ((*two)[0].spki_der.size(), 91u);
  EXPECT_EQ((*two)[1].point.size(), 64u);
  struct Case {
    std::string pem;
    std::string want;
  };
  // A bad block after a good one fails the whole call. The cut at 60 characters keeps the begin
  // line and 33 characters of the body, but no end line.
  const Case cases[] = {
      {"", "no PUBLIC KEY block"},
      {kKeyACompressed, "a release key is not an uncompressed ECDSA P-256 public key"},
      {kKeyA + kRsaKey, "a release key is not an uncompressed ECDSA P-256 public key"},
      {kKeyA.substr(0, 60), "a PUBLIC KEY block has no end line"},
      {"-----BEGIN PUBLIC KEY-----\n!!!!\n-----END PUBLIC KEY-----\n", "the key's PEM text is not base64"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParsePublicKeys(c.pem).status().message(), c.want) << c.pem;
  }
}

TEST(RawSignatureTest, GivesRAndSOf32BytesEach) {
  auto raw = RawSignature(kSignatureLong);
  ASSERT_OK(raw);
  // Each integer had 33 bytes with its leading zero; without it, r and s fill 32 bytes exactly.
  EXPECT_EQ(Hex(*raw), "b0d36a399bdabe84f63d6d03d5634cdfb2ea3cfa80e6caff9f19785f0d9d1d0d"
                       "abc0109f9b236c482d94d5c15aa86cf3511394074df5882d1a027cf2be3dc17f");
  // r is 01ff and s is 0102, two bytes each, so each gets 30 zero bytes, or 60 hex digits, in
  // front.
  const std::string short_r = FromHex("3008020201ff02020102");
  raw = RawSignature(short_r);
  ASSERT_OK(raw);
  EXPECT_EQ(Hex(*raw), std::string(60, '0') + "01ff" + std::string(60, '0') + "0102");
  // The long r has 33 bytes, which the length check still allows, and its sequence length is
  // correct. It fails only because its first byte is 01 and cannot be stripped as a leading zero.
  const std::string bad_cases[] = {
      "",
      "3006020101020101ff",                               // bytes after the sequence
      "300602010102",                                     // the sequence cut short
      "3106020101020101",                                 // not a sequence
      "3026022101" + std::string(64, '1') + "020101",     // r longer than 32 bytes
      "3006020101040101",                                 // s not an INTEGER
  };
  for (const std::string& hex : bad_cases) EXPECT_FALSE(RawSignature(FromHex(hex)).ok()) << hex;
}

}  // namespace
}  // namespace zandrel::crypto
