/*
 * Computes MD5 digests through a hash library separate from the program's own checksum code, using
 * the Windows CNG provider under _WIN32 and nettle elsewhere. Md5Hex turns the 16 digest bytes
 * into text, and Checksum lower-cases a file name before hashing it together with the file's
 * contents.
 */
#include "support/md5.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <nettle/md5.h>
#endif

namespace kelvara::testing {

namespace {

constexpr size_t kDigestSize = 16;

// The digest from the system's own hash on Windows (CNG), from nettle on
// POSIX; the program's checksum uses libgcrypt on both.
void Md5Digest(const std::string& bytes, uint8_t (&digest)[kDigestSize]) {
#ifdef _WIN32
  // The handles start null so that the cleanup below frees only what was actually opened.
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The && chain stops at the first step that fails, so later CNG calls never run on a missing
  // handle.
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM,
                                                       nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash,
                                          reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                          static_cast<ULONG>(bytes.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, kDigestSize, 0));
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  // When any CNG step fails, the digest is all zeros and Md5Hex gives 32 '0' digits.
  if (!ok) std::fill(std::begin(digest), std::end(digest), 0);
#else
  md5_ctx md5;
  md5_init(&md5);
  md5_update(&md5, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  md5_digest(&md5, kDigestSize, digest);
#endif
}

}  // namespace

std::string Md5Hex(const std::string& bytes) {
  uint8_t digest[kDigestSize];
  Md5Digest(bytes, digest);
  const char* hex = "0123456789ABCDEF";
  std::string out;
  // Each byte gives two digits, high nibble first; for example 0x3A becomes "3A".
  for (uint8_t b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string Checksum(const std::string& name, const std::string& bytes) {
  std::string lower = name;
  // Only 'A' to 'Z' change; for example "App.BIN" is hashed as "app.bin" followed by the bytes.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Md5Hex(lower + bytes);
}

}  // namespace kelvara::testing
