// Hashing and verifying with the CNG functions of bcrypt.dll. CNG verifies
// a signature as r and s side by side over a digest, and imports a key as
// its point behind a small header.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "crypto/signature.h"

namespace zandrel::crypto {
namespace {

// NTSTATUS is signed: success and informational codes are zero or above, warnings and errors
// below.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// An algorithm provider, opened on first use and kept until the process ends.
Result<BCRYPT_ALG_HANDLE> Provider(const wchar_t* algorithm, const char* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) {
    return Status::Error(std::string("the system's cryptography cannot open ") + name);
  }
  return handle;
}

// The static is set up once, and a failed opening is remembered as well. The handle is shared by
// all the hashes.
const Result<BCRYPT_ALG_HANDLE>& Sha256Provider() {
  static const Result<BCRYPT_ALG_HANDLE> provider = Provider(BCRYPT_SHA256_ALGORITHM, "SHA-256");
  return provider;
}

// Kept apart from the SHA-256 provider, so that hashing alone does not open ECDSA.
const Result<BCRYPT_ALG_HANDLE>& EcdsaProvider() {
  static const Result<BCRYPT_ALG_HANDLE> provider = Provider(BCRYPT_ECDSA_P256_ALGORITHM, "ECDSA P-256");
  return provider;
}

// Takes over the hash handle from Sha256::New and destroys it together with the object.
class CngSha256 : public Sha256 {
 public:
  explicit CngSha256(BCRYPT_HASH_HANDLE hash) : hash_(hash) {}
  ~CngSha256() override { BCryptDestroyHash(hash_); }

  void Update(std::string_view piece) override {
    // BCryptHashData takes a 32-bit length.
    constexpr size_t kSlice = 1u << 30;
    // A piece of 2.5 GiB goes in as 1, 1 and 0.5 GiB; an empty piece makes no call at all.
    while (!piece.empty()) {
      const size_t size = piece.size() < kSlice ? piece.size() : kSlice;
      // The const_cast only satisfies the parameter type, as BCryptHashData reads the buffer and
      // does not write to it.
      BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data())),
                     static_cast<ULONG>(size), 0);
      piece.remove_prefix(size);
    }
  }
  std::string Finish() override {
    // BCryptFinishHash wants an output size equal to the digest length, so the string is made full
    // size first.
    std::string digest(kSha256Bytes, '\0');
    BCryptFinishHash(hash_, reinterpret_cast<PUCHAR>(digest.data()), kSha256Bytes, 0);
    return digest;
  }

 private:
  BCRYPT_HASH_HANDLE hash_;
};

}  // namespace

Result<std::unique_ptr<Sha256>> Sha256::New() {
  const Result<BCRYPT_ALG_HANDLE>& provider = Sha256Provider();
  if (!provider.ok()) return provider.status();
  BCRYPT_HASH_HANDLE hash = nullptr;
  // With no buffer given for the hash object, CNG allocates the memory itself, and
  // BCryptDestroyHash releases it.
  if (!Succeeded(BCryptCreateHash(*provider, &hash, nullptr, 0, nullptr, 0, 0))) {
    return Status::Error("the system's cryptography cannot start a SHA-256");
  }
  return std::unique_ptr<Sha256>(std::make_unique<CngSha256>(hash));
}

Result<bool> VerifyDigest(const PublicKey& key, std::string_view digest,
                          std::string_view der_signature) {
  const Result<BCRYPT_ALG_HANDLE>& provider = EcdsaProvider();
  if (!provider.ok()) return provider.status();
  auto raw = RawSignature(der_signature);
  // A signature that is not proper DER is a false and not an error, so VerifySignedByAny goes on
  // to its next key.
  if (!raw.ok()) return false;
  std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
  // The header's length field is the size of one coordinate: 64 / 2 = 32.
  BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, static_cast<ULONG>(key.point.size() / 2)};
  std::memcpy(blob.data(), &header, sizeof header);
  // The blob expects X and then Y, both big-endian, directly after the header. The point is stored
  // that way, so it is appended unchanged.
  blob += key.point;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Succeeded(BCryptImportKeyPair(*provider, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle,
                                     reinterpret_cast<PUCHAR>(blob.data()),
                                     static_cast<ULONG>(blob.size()), 0))) {
    return Status::Error("the system's cryptography refuses a release key");
  }
  // Success for a good signature, STATUS_INVALID_SIGNATURE for a bad one.
  const NTSTATUS status = BCryptVerifySignature(
      handle, nullptr, reinterpret_cast<PUCHAR>(const_cast<char*>(digest.data())),
      static_cast<ULONG>(digest.size()), reinterpret_cast<PUCHAR>(raw->data()),
      static_cast<ULONG>(raw->size()), 0);
  // The key is imported anew for each check, so its handle is released here, once the status is
  // saved.
  BCryptDestroyKey(handle);
  return Succeeded(status);
}

}  // namespace zandrel::crypto
