// Checking what a release key signed: ECDSA P-256 over SHA-256. The keys are
// PEM "PUBLIC KEY" blocks and the signatures DER, exactly as the openssl
// command line makes and checks them, so that anyone can check a release by
// hand. The arithmetic is the platform's own: libcrypto on Linux, opened
// with dlopen on first use as the HTTPS library is, so that no run that
// verifies nothing loads it; the CNG functions of bcrypt.dll on Windows.
// This file parses the formats; signature_posix.cpp and signature_win.cpp
// hash and verify.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace zandrel::crypto {

inline constexpr size_t kSha256Bytes = 32;

// A SHA-256 computed piece by piece, for a download hashed as it streams.
class Sha256 {
 public:
  // Fails when the platform's cryptography cannot be loaded.
  static Result<std::unique_ptr<Sha256>> New();
  virtual ~Sha256() = default;
  virtual void Update(std::string_view piece) = 0;
  // The 32-byte digest; the object is spent afterwards.
  virtual std::string Finish() = 0;
};

// One ECDSA P-256 public key.
struct PublicKey {
  std::string spki_der;  // the DER SubjectPublicKeyInfo of its PEM block
  std::string point;     // X and Y, 32 bytes each, big-endian
};

// Every "PUBLIC KEY" block of `pem`, in order. Fails when there is none or
// a block is not an uncompressed ECDSA P-256 key.
Result<std::vector<PublicKey>> ParsePublicKeys(std::string_view pem);

// A DER ECDSA signature (SEQUENCE of the INTEGERs r and s) as r and s of 32
// bytes each, the form CNG verifies.
Result<std::string> RawSignature(std::string_view der);

// Whether `der_signature` signs `digest` (a SHA-256) with `key`. Fails only
// when the platform cannot check at all; a bad or malformed signature is false.
Result<bool> VerifyDigest(const PublicKey& key, std::string_view digest,
                          std::string_view der_signature);

// OK when one of the keys in `keys_pem` signed `data`; otherwise the error
// "the release is not signed by a trusted key".
Status VerifySignedByAny(std::string_view keys_pem, std::string_view data,
                         std::string_view der_signature);

// Lower-case hexadecimal of `bytes`.
std::string Hex(std::string_view bytes);

}  // namespace zandrel::crypto
