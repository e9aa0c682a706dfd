/*
 * Turns PEM keys and DER signatures into fixed-size pieces and decides whether some data was
 * signed by one of several keys. VerifySignedByAny drives the check: it parses all the keys,
 * hashes the data once, then asks VerifyDigest about one key after another until one matches.
 * Sha256 and VerifyDigest are supplied per platform; RawSignature serves the CNG side, which takes
 * r and s as plain numbers instead of DER. Malformed input ends in an error Status, without a
 * partial result.
 */
#include "crypto/signature.h"

namespace zandrel::crypto {
namespace {

constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
// The DER SubjectPublicKeyInfo of every uncompressed P-256 key starts with
// these bytes (algorithm id-ecPublicKey, curve prime256v1, a 66-byte BIT
// STRING) and ends with the 65-byte point 04 || X || Y.
constexpr char kP256SpkiPrefixBytes[] =
    "\x30\x59\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86\x48\xce\x3d\x03\x01\x07"
    "\x03\x42\x00\x04";
// Sized by the array: the prefix holds a zero byte.
constexpr std::string_view kP256SpkiPrefix(kP256SpkiPrefixBytes, sizeof kP256SpkiPrefixBytes - 1);
// The width of X and Y in a key's point, and of r and s in a raw signature.
constexpr size_t kCoordinateBytes = 32;

// Gives -1 for a character outside the alphabet. DecodeBase64 handles whitespace and "=" before it
// calls this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The body of a PEM block: base64 spread over lines, "=" padding at the end.
Result<std::string> DecodeBase64(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  bool padded = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    const int value = Base64Value(c);
    // Once an "=" was seen, a further digit is an error, so padding can only stand at the end.
    if (value < 0 || padded) return Status::Error("the key's PEM text is not base64");
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      // The top 8 of the held bits form the next byte. "MFkw" has the values 12, 5, 36, 48: after
      // F, 12 bits are held and 773 >> 4 gives 0x30; k and w then complete 0x59 and 0x30. Bits
      // already used move up and are masked off here.
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  return out;
}

// One INTEGER of a DER signature at `at`, as 32 big-endian bytes.
Result<std::string> ReadInteger(std::string_view der, size_t& at) {
  const Status malformed = Status::Error("malformed signature");
  if (at + 2 > der.size() || der[at] != 0x02) return malformed;
  const size_t length = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  // 33 bytes are allowed because DER puts a zero byte before a number whose top bit is set, to
  // keep it positive. `at` is already past the two header bytes.
  if (length == 0 || length > kCoordinateBytes + 1 || at + length > der.size()) return malformed;
  std::string_view value = der.substr(at, length);
  at += length;
  while (!value.empty() && value.front() == '\0') value.remove_prefix(1);
  if (value.size() > kCoordinateBytes) return malformed;
  // Pads on the left, so the value 01 ff becomes 30 zero bytes followed by 01 ff.
  return std::string(kCoordinateBytes - value.size(), '\0') + std::string(value);
}

}  // namespace

Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view pem) {
  std::vector<PublicKey> keys;
  for (size_t begin = pem.find(kBegin); begin != std::string_view::npos;
       begin = pem.find(kBegin, begin)) {
    begin += kBegin.size();
    const size_t end = pem.find(kEnd, begin);
    if (end == std::string_view::npos) return Status::Error("a PUBLIC KEY block has no end line");
    auto der = DecodeBase64(pem.substr(begin, end - begin));
    if (!der.ok()) return der.status();
    // 27 prefix bytes and 64 point bytes make 91. One block of another size or type fails the
    // whole call, even after good blocks.
    if (der->size() != kP256SpkiPrefix.size() + 2 * kCoordinateBytes ||
        !der->starts_with(kP256SpkiPrefix)) {
      return Status::Error("a release key is not an uncompressed ECDSA P-256 public key");
    }
    // The prefix includes the 04 marker, so the point begins directly with X.
    keys.push_back(PublicKey{*der, der->substr(kP256SpkiPrefix.size())});
    begin = end + kEnd.size();
  }
  if (keys.empty()) return Status::Error("no PUBLIC KEY block");
  return keys;
}

Result<std::string> RawSignature(std::string_view der) {
  // The sequence is at most 2 * (2 + 33) bytes long, so its length is one byte.
  if (der.size() < 2 || der[0] != 0x30 || static_cast<unsigned char>(der[1]) != der.size() - 2) {
    return Status::Error("malformed signature");
  }
  size_t at = 2;
  auto r = ReadInteger(der, at);
  if (!r.ok()) return r.status();
  auto s = ReadInteger(der, at);
  if (!s.ok()) return s.status();
  // Both integers were read, but bytes left over inside the sequence still make it malformed.
  if (at != der.size()) return Status::Error("malformed signature");
  return *r + *s;
}

Status VerifySignedByAny(std::string_view keys_pem, std::string_view data,
                         std::string_view der_signature) {
  auto keys = ParsePublicKeys(keys_pem);
  if (!keys.ok()) return keys.status().Wrap("the build's release keys");
  auto hash = Sha256::New();
  if (!hash.ok()) return hash.status();
  (*hash)->Update(data);
  const std::string digest = (*hash)->Finish();
  for (const PublicKey& key : *keys) {
    // An error ends the search at once, while a plain false moves on to the next key.
    auto verified = VerifyDigest(key, digest, der_signature);
    if (!verified.ok()) return verified.status();
    if (*verified) return Status::OK();
  }
  return Status::Error("the release is not signed by a trusted key");
}

std::string Hex(std::string_view bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a signed char of 0x80 or more would give a negative index.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

}  // namespace zandrel::crypto
