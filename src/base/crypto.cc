#include "base/crypto.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>

namespace kelvara {

namespace {

// libgcrypt wants its version check before any other call; no secure memory
// is needed (nothing here is a long-lived secret).  Done once per process.
void Initialise() {
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) {
      std::fprintf(stderr, "libgcrypt %s or newer is required\n", GCRYPT_VERSION);
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;  // the initialisation is the point
}

[[noreturn]] void Fail(const char* what, gcry_error_t err) {
  std::fprintf(stderr, "libgcrypt: %s: %s\n", what, gcry_strerror(err));
  std::abort();
}

}  // namespace

struct Md5::Handle {
  gcry_md_hd_t md = nullptr;
};

Md5::Md5() : handle_(std::make_unique<Handle>()) {
  Initialise();
  if (gcry_error_t err = gcry_md_open(&handle_->md, GCRY_MD_MD5, 0)) Fail("MD5", err);
}

Md5::~Md5() { gcry_md_close(handle_->md); }

void Md5::Update(const void* data, size_t size) { gcry_md_write(handle_->md, data, size); }

std::array<uint8_t, kMd5DigestSize> Md5::Digest() {
  std::array<uint8_t, kMd5DigestSize> out{};
  const unsigned char* digest = gcry_md_read(handle_->md, GCRY_MD_MD5);
  for (size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
  return out;
}

struct Blowfish::Handle {
  gcry_cipher_hd_t cipher = nullptr;
};

Blowfish::Blowfish(std::string_view key) : handle_(std::make_unique<Handle>()) {
  Initialise();
  if (gcry_error_t err =
          gcry_cipher_open(&handle_->cipher, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0))
    Fail("Blowfish", err);
  // A weak key still gets its schedule; the program does not reject it.
  (void)gcry_cipher_ctl(handle_->cipher, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
  if (gcry_error_t err = gcry_cipher_setkey(handle_->cipher, key.data(), key.size());
      err && gcry_err_code(err) != GPG_ERR_WEAK_KEY)
    Fail("Blowfish key", err);
}

// gcry_cipher_close wipes the key schedule.
Blowfish::~Blowfish() { gcry_cipher_close(handle_->cipher); }

void Blowfish::Encrypt(uint8_t* block) {
  if (gcry_error_t err = gcry_cipher_encrypt(handle_->cipher, block, 8, nullptr, 0))
    Fail("Blowfish encrypt", err);
}

void Blowfish::Decrypt(uint8_t* block) {
  if (gcry_error_t err = gcry_cipher_decrypt(handle_->cipher, block, 8, nullptr, 0))
    Fail("Blowfish decrypt", err);
}

}  // namespace kelvara
