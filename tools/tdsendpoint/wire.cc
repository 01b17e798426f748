/*
 * Encodes and decodes the TDS bytes the endpoint exchanges. Outgoing answers are built as token
 * bytes in a Message, with little-endian integers and UCS-2 texts carrying a character count, and
 * Packets then cuts them into packets with 8-byte headers. Incoming bytes are fed to a Reader,
 * which joins packets until one is marked last and returns the whole message. ParseLogin and
 * BatchText take login fields and statement text out of such payloads, converting UTF-16LE to
 * UTF-8. EscapeLine makes texts printable for the log.
 */
#include "wire.h"

#include <cstdio>

namespace tdsendpoint {

namespace {

// Low byte first; callers make sure both bytes exist.
uint16_t Le16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(Le16(b, at)) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}

// Picks the sequence length from the code point; for example, U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The UCS-2 text of a LOGIN7 field given by its offset/length pair at `at`.
std::string LoginField(const std::string& payload, size_t at) {
  // The pair is a 2-byte offset from the payload start and a length in characters, so the field
  // spans chars * 2 bytes. A pair pointing outside the payload gives an empty text.
  if (at + 4 > payload.size()) return "";
  size_t offset = Le16(payload, at);
  size_t chars = Le16(payload, at + 2);
  if (offset + chars * 2 > payload.size()) return "";
  return Utf8FromUcs2(payload.substr(offset, chars * 2));
}

}  // namespace

// The lead byte chooses the sequence length without checking continuation bytes. A lead byte whose
// sequence would run past the end is taken alone as its own value, so a trailing 0xC3 becomes
// U+00C3. Code points from 0x10000 up become surrogate pairs: U+1F600 gives 0xD83D 0xDE00.
std::string Ucs2(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0 && i + 3 < utf8.size()) {
      cp = (c & 0x07u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 |
           (utf8[i + 3] & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < utf8.size()) {
      cp = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < utf8.size()) {
      cp = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
      len = 2;
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      uint32_t hi = 0xD800 + (cp >> 10), lo = 0xDC00 + (cp & 0x3FF);
      for (uint32_t unit : {hi, lo}) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
      }
    } else {
      out += static_cast<char>(cp & 0xFF);
      out += static_cast<char>(cp >> 8);
    }
  }
  return out;
}

std::string Utf8FromUcs2(const std::string& ucs2) {
  std::string out;
  // A trailing odd byte is ignored.
  for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
    uint32_t unit = Le16(ucs2, i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < ucs2.size()) {
      uint32_t low = Le16(ucs2, i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Joins a high and a low surrogate; for example, 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A high surrogate without a following low one, or a lone low surrogate, becomes U+FFFD.
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    AppendUtf8(out, unit);
  }
  return out;
}

// Bytes from 0x80 up pass through, so UTF-8 text stays readable; byte 0x01 becomes \x01.
std::string EscapeLine(const std::string& text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// All the wider writers are built on U8, least significant byte first.
void Message::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}

void Message::U32(uint32_t v) {
  U16(static_cast<uint16_t>(v));
  U16(static_cast<uint16_t>(v >> 16));
}

void Message::U64(uint64_t v) {
  U32(static_cast<uint32_t>(v));
  U32(static_cast<uint32_t>(v >> 32));
}

void Message::BVarchar(const std::string& utf8) {
  std::string u = Ucs2(utf8);
  // The count is in UTF-16 units, so a surrogate pair counts as two.
  U8(static_cast<uint8_t>(u.size() / 2));
  Raw(u);
}

void Message::UsVarchar(const std::string& utf8) {
  std::string u = Ucs2(utf8);
  U16(static_cast<uint16_t>(u.size() / 2));
  Raw(u);
}

std::string Collation() { return std::string("\x09\x04\xD0\x00\x34", 5); }

// The body is built apart so its byte length can be written before it. The token is 0xE3, then a
// 2-byte length, then the type with the new and old values.
void EnvChange(Message& m, uint8_t type, const std::string& new_value,
               const std::string& old_value) {
  Message body;
  body.U8(type);
  body.BVarchar(new_value);
  body.BVarchar(old_value);
  m.U8(0xE3);
  m.U16(static_cast<uint16_t>(body.bytes().size()));
  m.Raw(body.bytes());
}

// Type 7, whose new value is the length byte 5 followed by the collation bytes, and whose old
// value is empty (length 0).
void EnvChangeCollation(Message& m) {
  Message body;
  body.U8(7);
  body.U8(5);
  body.Raw(Collation());
  body.U8(0);
  m.U8(0xE3);
  m.U16(static_cast<uint16_t>(body.bytes().size()));
  m.Raw(body.bytes());
}

void InfoOrError(Message& m, bool error, int32_t number, uint8_t state, uint8_t severity,
                 const std::string& text, const std::string& server) {
  Message body;
  body.U32(static_cast<uint32_t>(number));
  body.U8(state);
  body.U8(severity);
  body.UsVarchar(text);
  body.BVarchar(server);
  body.BVarchar("");  // procedure
  body.U32(1);        // line
  m.U8(error ? 0xAA : 0xAB);
  m.U16(static_cast<uint16_t>(body.bytes().size()));
  m.Raw(body.bytes());
}

// Version 0x74000004 is written as 74 00 00 04.
void LoginAck(Message& m, uint32_t tds_version, const std::string& program) {
  Message body;
  body.U8(1);  // SQL_TSQL
  // The version big-endian here (LOGIN7 carries it little-endian).
  for (int shift = 24; shift >= 0; shift -= 8) body.U8(static_cast<uint8_t>(tds_version >> shift));
  body.BVarchar(program);
  body.U8(16);  // program version 16.0.4096
  body.U8(0);
  body.U8(0x10);
  body.U8(0x00);
  m.U8(0xAD);
  m.U16(static_cast<uint16_t>(body.bytes().size()));
  m.Raw(body.bytes());
}

// A DONE token has a fixed size of 13 bytes with no length prefix: token, status, command and an
// 8-byte row count.
void Done(Message& m, uint16_t status, uint16_t command, uint64_t count) {
  m.U8(0xFD);
  m.U16(status);
  m.U16(command);
  m.U64(count);
}

// Each header holds the type, status 1 on the last packet, the packet length including the header
// (big-endian), spid (big-endian), a packet id counting from 1, and a zero byte. With packet_size
// 4096 and a 5000-byte payload, this gives 4096- and 920-byte packets. An empty payload still
// yields one 8-byte packet marked last. packet_size is expected to be above 8.
std::string Packets(const std::string& payload, uint8_t type, uint16_t spid, size_t packet_size) {
  std::string out;
  size_t room = packet_size - 8;
  uint8_t id = 1;
  size_t at = 0;
  do {
    size_t n = payload.size() - at < room ? payload.size() - at : room;
    bool last = at + n == payload.size();
    size_t length = n + 8;
    out += static_cast<char>(type);
    out += static_cast<char>(last ? 0x01 : 0x00);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += static_cast<char>(spid >> 8);
    out += static_cast<char>(spid & 0xFF);
    out += static_cast<char>(id++);
    out += '\0';
    out.append(payload, at, n);
    at += n;
  } while (at < payload.size());
  return out;
}

// The length in header bytes 2-3 is big-endian and includes the header. A call may consume several
// packets and returns nullopt with bad false while a packet or message is still partial. The
// message type comes from its first packet.
std::optional<Reader::Received> Reader::Next(bool& bad) {
  bad = false;
  while (buffer_.size() >= 8) {
    size_t length = static_cast<uint8_t>(buffer_[2]) << 8 | static_cast<uint8_t>(buffer_[3]);
    if (length < 8) {
      bad = true;
      return std::nullopt;
    }
    if (buffer_.size() < length) return std::nullopt;
    auto type = static_cast<uint8_t>(buffer_[0]);
    bool last = (static_cast<uint8_t>(buffer_[1]) & 0x01) != 0;
    if (pending_.empty()) pending_type_ = type;
    pending_.append(buffer_, 8, length - 8);
    buffer_.erase(0, length);
    if (last) {
      // pending_ is cleared after the move because a moved-from string has an unspecified value,
      // and the next message must start empty.
      Received r{pending_type_, std::move(pending_)};
      pending_.clear();
      return r;
    }
  }
  return std::nullopt;
}

bool ParseLogin(const std::string& payload, Login& login) {
  // 94 bytes cover the fixed part the offsets below read from. A field whose pair points outside
  // still yields an empty text, not a failure.
  if (payload.size() < 94) return false;
  login.tds_version = Le32(payload, 4);
  login.packet_size = Le32(payload, 8);
  login.user = LoginField(payload, 40);
  login.app = LoginField(payload, 48);
  login.server = LoginField(payload, 52);
  login.database = LoginField(payload, 68);
  return true;
}

std::string BatchText(const std::string& payload, uint32_t tds_version) {
  size_t start = 0;
  // From TDS 7.2 (high byte 0x72 or more, as in 0x74000004), the first four bytes give the total
  // ALL_HEADERS length, which includes themselves. A total larger than the payload skips nothing.
  if ((tds_version >> 24) >= 0x72 && payload.size() >= 4) {
    uint32_t headers = Le32(payload, 0);
    if (headers <= payload.size()) start = headers;
  }
  return Utf8FromUcs2(payload.substr(start));
}

}  // namespace tdsendpoint
