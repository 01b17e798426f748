// The TDS pieces the endpoint sends and reads: packet framing, the tokens of
// a server's answers, and the UCS-2 texts of the client's messages.
#ifndef KELVARA_TOOLS_TDSENDPOINT_WIRE_H_
#define KELVARA_TOOLS_TDSENDPOINT_WIRE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tdsendpoint {

// Packet types (first byte of the 8-byte packet header).
constexpr uint8_t kSqlBatch = 0x01;
constexpr uint8_t kRpc = 0x03;
constexpr uint8_t kReply = 0x04;
constexpr uint8_t kAttention = 0x06;
constexpr uint8_t kTransaction = 0x0E;
constexpr uint8_t kLogin7 = 0x10;
constexpr uint8_t kPrelogin = 0x12;

// DONE status bits.
constexpr uint16_t kDoneFinal = 0x0000;
constexpr uint16_t kDoneError = 0x0002;
constexpr uint16_t kDoneCount = 0x0010;
constexpr uint16_t kDoneAttn = 0x0020;

// UTF-16LE from UTF-8 (ASCII and the Latin letters of names and messages).
std::string Ucs2(const std::string& utf8);
// UTF-8 from UTF-16LE (surrogate pairs joined; a lone surrogate becomes U+FFFD).
std::string Utf8FromUcs2(const std::string& ucs2);
// A text for one log line: backslash, control characters and DEL escaped
// (\\, \r, \n, \t, \xHH); everything else as it is.
std::string EscapeLine(const std::string& text);

// A message (one or more packets) under construction.
class Message {
 public:
  void U8(uint8_t v) { bytes_ += static_cast<char>(v); }
  void U16(uint16_t v);  // little-endian
  void U32(uint32_t v);  // little-endian
  void U64(uint64_t v);  // little-endian
  void Raw(const std::string& b) { bytes_ += b; }
  // B_VARCHAR: character count (one byte) and UCS-2.
  void BVarchar(const std::string& utf8);
  // US_VARCHAR: character count (two bytes) and UCS-2.
  void UsVarchar(const std::string& utf8);
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The collation every character column and the session carry:
// SQL_Latin1_General_CP1_CI_AS (Windows-1252).
std::string Collation();

// Tokens of a server answer, appended to `m`.
void EnvChange(Message& m, uint8_t type, const std::string& new_value, const std::string& old_value);
void EnvChangeCollation(Message& m);
// INFO (0xAB) or ERROR (0xAA).
void InfoOrError(Message& m, bool error, int32_t number, uint8_t state, uint8_t severity,
                 const std::string& text, const std::string& server);
void LoginAck(Message& m, uint32_t tds_version, const std::string& program);
void Done(Message& m, uint16_t status, uint16_t command, uint64_t count);

// Splits a message into reply packets of at most `packet_size` bytes.
std::string Packets(const std::string& payload, uint8_t type, uint16_t spid, size_t packet_size);

// Collects packets into messages.
class Reader {
 public:
  // Appends received bytes.
  void Feed(const char* data, size_t n) { buffer_.append(data, n); }
  struct Received {
    uint8_t type = 0;
    std::string payload;
  };
  // The next complete message, nullopt while one is incomplete.  Sets `bad`
  // on a packet header no client sends (length below 8 bytes).
  std::optional<Received> Next(bool& bad);

 private:
  std::string buffer_;
  std::string pending_;
  uint8_t pending_type_ = 0;
};

// The fields of a LOGIN7 message the endpoint logs and answers by.
struct Login {
  uint32_t tds_version = 0;  // as the client writes it, e.g. 0x74000004
  uint32_t packet_size = 0;
  std::string user;
  std::string app;
  std::string database;
  std::string server;
};
bool ParseLogin(const std::string& payload, Login& login);

// The statement text of a SQL batch (ALL_HEADERS skipped for TDS 7.2 and
// later), decoded to UTF-8.
std::string BatchText(const std::string& payload, uint32_t tds_version);

}  // namespace tdsendpoint

#endif  // KELVARA_TOOLS_TDSENDPOINT_WIRE_H_
