// The two cryptographic primitives the program needs, through libgcrypt on
// every platform: MD5 for file checksums and Blowfish (ECB, one 8-byte block
// at a time, big-endian halves as published) for the settings file.
#ifndef KELVARA_BASE_CRYPTO_H_
#define KELVARA_BASE_CRYPTO_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kelvara {

constexpr size_t kMd5DigestSize = 16;

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(const void* data, size_t size);
  std::array<uint8_t, kMd5DigestSize> Digest();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// The key schedule lives in the library's own memory and is wiped when the
// object goes.  Keys of any length the cipher accepts (1 to 56 bytes) are
// taken as they are, weak ones included.
class Blowfish {
 public:
  explicit Blowfish(std::string_view key);
  ~Blowfish();
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;

  // In place, one 8-byte block.
  void Encrypt(uint8_t* block);
  void Decrypt(uint8_t* block);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace kelvara

#endif  // KELVARA_BASE_CRYPTO_H_
