// Hashing and verifying with libcrypto, opened with dlopen on first use: a
// run that verifies nothing never loads it.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/signature.h"
#include "platform/shared_library.h"

namespace zandrel::crypto {
namespace {

// The soname of OpenSSL 3, whose functions must match the headers this file is compiled against.
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

// The libcrypto functions used here, resolved at run time.
struct CryptoApi {
  // decltype takes each function's type from the OpenSSL headers without evaluating the name, so
  // the program needs no link-time reference to libcrypto.
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_MD_CTX_new) md_ctx_new = nullptr;
  decltype(&EVP_MD_CTX_free) md_ctx_free = nullptr;
  decltype(&EVP_DigestInit_ex) digest_init = nullptr;
  decltype(&EVP_DigestUpdate) digest_update = nullptr;
  decltype(&EVP_DigestFinal_ex) digest_final = nullptr;
  decltype(&d2i_PUBKEY) read_public_key = nullptr;
  decltype(&EVP_PKEY_free) key_free = nullptr;
  decltype(&EVP_PKEY_CTX_new) key_ctx_new = nullptr;
  decltype(&EVP_PKEY_CTX_free) key_ctx_free = nullptr;
  decltype(&EVP_PKEY_verify_init) verify_init = nullptr;
  decltype(&EVP_PKEY_verify) verify = nullptr;
};

// Binds every pointer first and lets Complete give one verdict on them all. A CryptoApi is handed
// out only when that verdict is OK, so callers test the Result and not the single pointers.
Result<CryptoApi> OpenCrypto() {
  auto library = SharedLibrary::Open(kCryptoLibrary, "the cryptography library", "libssl3");
  if (!library.ok()) return library.status();
  CryptoApi api;
  library->Bind("EVP_sha256", api.sha256);
  library->Bind("EVP_MD_CTX_new", api.md_ctx_new);
  library->Bind("EVP_MD_CTX_free", api.md_ctx_free);
  library->Bind("EVP_DigestInit_ex", api.digest_init);
  library->Bind("EVP_DigestUpdate", api.digest_update);
  library->Bind("EVP_DigestFinal_ex", api.digest_final);
  library->Bind("d2i_PUBKEY", api.read_public_key);
  library->Bind("EVP_PKEY_free", api.key_free);
  library->Bind("EVP_PKEY_CTX_new", api.key_ctx_new);
  library->Bind("EVP_PKEY_CTX_free", api.key_ctx_free);
  library->Bind("EVP_PKEY_verify_init", api.verify_init);
  library->Bind("EVP_PKEY_verify", api.verify);
  if (Status bound = library->Complete(); !bound.ok()) return bound;
  return api;
}

// Loads libcrypto on the first call; later calls return the same outcome.
const Result<CryptoApi>& Crypto() {
  // Initialised once, even when several threads arrive together. A failure is kept too, so a
  // library that could not be opened is not tried again in this process.
  static const Result<CryptoApi> api = OpenCrypto();
  return api;
}

// Owns a digest context that Sha256::New has already initialised, and frees it on destruction
// whether or not Finish was called.
class CryptoSha256 : public Sha256 {
 public:
  CryptoSha256(const CryptoApi& api, EVP_MD_CTX* context) : api_(api), context_(context) {}
  ~CryptoSha256() override { api_.md_ctx_free(context_); }

  void Update(std::string_view piece) override {
    api_.digest_update(context_, piece.data(), piece.size());
  }
  std::string Finish() override {
    // EVP_MAX_MD_SIZE fits the largest digest libcrypto makes; `length` comes back as 32 for
    // SHA-256, and only that many bytes are returned.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    api_.digest_final(context_, digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
  }

 private:
  // A reference is enough because it points into the static in Crypto(), which outlives the hashes
  // made from it in normal use.
  const CryptoApi& api_;
  EVP_MD_CTX* context_;
};

}  // namespace

Result<std::unique_ptr<Sha256>> Sha256::New() {
  const Result<CryptoApi>& api = Crypto();
  if (!api.ok()) return api.status();
  EVP_MD_CTX* context = api->md_ctx_new();
  // The null test comes first, so digest_init is not called without a context. If initialisation
  // fails, the context is still ours to free, as no CryptoSha256 owns it yet.
  if (context == nullptr || api->digest_init(context, api->sha256(), nullptr) != 1) {
    if (context != nullptr) api->md_ctx_free(context);
    return Status::Error("libcrypto cannot start a SHA-256");
  }
  return std::unique_ptr<Sha256>(std::make_unique<CryptoSha256>(*api, context));
}

Result<bool> VerifyDigest(const PublicKey& key, std::string_view digest,
                          std::string_view der_signature) {
  const Result<CryptoApi>& api = Crypto();
  if (!api.ok()) return api.status();
  // d2i_PUBKEY moves the pointer it is given past the bytes it read, so it gets this local one and
  // the key itself stays unchanged.
  const auto* der = reinterpret_cast<const unsigned char*>(key.spki_der.data());
  EVP_PKEY* public_key = api->read_public_key(nullptr, &der, static_cast<long>(key.spki_der.size()));
  // An unreadable key is an error and not a false, because it says nothing about the signature.
  if (public_key == nullptr) return Status::Error("libcrypto refuses a release key");
  // EVP_PKEY_verify takes a digest that is already computed, and the signature as DER.
  // RawSignature is therefore not needed on this platform.
  EVP_PKEY_CTX* context = api->key_ctx_new(public_key, nullptr);
  // 1 is a good signature, 0 a bad one, below 0 a malformed one.
  const bool verified =
      context != nullptr && api->verify_init(context) == 1 &&
      api->verify(context, reinterpret_cast<const unsigned char*>(der_signature.data()),
                  der_signature.size(), reinterpret_cast<const unsigned char*>(digest.data()),
                  digest.size()) == 1;
  // The verdict is already held in a bool, so both objects can be released on the good and the bad
  // path alike.
  if (context != nullptr) api->key_ctx_free(context);
  api->key_free(public_key);
  return verified;
}

}  // namespace zandrel::crypto
