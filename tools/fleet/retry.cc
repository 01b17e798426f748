#include "retry.h"

#include <map>
#include <optional>

#include "base/text.h"

namespace kelvara::fleet {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      out += StrFormat("\\u%04x", u);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool ListableName(std::string_view name) {
  if (name.empty() || name.find('\n') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  // The list reader strips these blanks from a line, so a name that begins or ends with one would
  // read back shorter.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  if (blank(name.front()) || blank(name.back())) return false;
  // A byte-order mark would be taken as the list's, were the name first.
  return name.front() != '#' && !name.starts_with("\xEF\xBB\xBF") &&
         !name.starts_with("\xFF\xFE") && !name.starts_with("\xFE\xFF");
}

std::string RetryListText(const std::vector<Run>& runs, size_t& left_out) {
  std::string text;
  // Reset before the loop, so the count covers only this call's runs.
  left_out = 0;
  for (const Run& run : runs) {
    if (run.state == RunState::kOk) continue;
    if (ListableName(run.terminal)) {
      text += run.terminal + "\n";
    } else {
      // The comment line starts with "#", which the list reader skips, so the name stays visible
      // without being retried.
      ++left_out;
      text += "# not listed, a list line cannot hold the name: " + JsonString(run.terminal) + "\n";
    }
  }
  return text;
}

namespace {

// Only called with codes above 0xFF. Three or four bytes are written, depending on the code. For
// example, 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
}

// A strict reader of one flat JSON object; the string values by key (a
// null, number or boolean value is kept as an absent string).
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  // nullopt with `error` set when the line is not such an object.
  std::optional<std::map<std::string, std::string>> Read(std::string& error) {
    std::map<std::string, std::string> strings;
    Skip();
    if (!Take('{')) return Fail(error, "not a JSON object");
    Skip();
    if (Take('}')) return End(strings, error);
    for (;;) {
      Skip();
      std::string key, value;
      if (!String(key)) return Fail(error, "a key is not a JSON string");
      Skip();
      if (!Take(':')) return Fail(error, "a key without \":\"");
      Skip();
      // A null, number or boolean is checked and then dropped, so its key stays absent from the
      // map.
      if (Peek() == '"') {
        if (!String(value)) return Fail(error, "a malformed JSON string");
        // A later string for the same key replaces the earlier one.
        strings[key] = value;
      } else if (!Scalar()) {
        return Fail(error, "a value that is not a string, number, true, false or null");
      }
      Skip();
      if (Take(',')) continue;
      if (Take('}')) return End(strings, error);
      return Fail(error, "no \",\" or \"}\" after a value");
    }
  }

 private:
  std::optional<std::map<std::string, std::string>> Fail(std::string& error, const char* what) {
    error = what;
    return std::nullopt;
  }
  std::optional<std::map<std::string, std::string>> End(std::map<std::string, std::string>& s,
                                                        std::string& error) {
    Skip();
    // Only blanks may follow the closing brace, so two objects on one line are refused.
    if (i_ != text_.size()) return Fail(error, "text after the object");
    return std::move(s);
  }
  char Peek() const { return i_ < text_.size() ? text_[i_] : '\0'; }
  bool Take(char c) {
    // Peek returns '\0' past the end. The size check keeps Take('\0') from matching there.
    if (Peek() != c || i_ >= text_.size()) return false;
    ++i_;
    return true;
  }
  void Skip() {
    while (i_ < text_.size() && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\r')) ++i_;
  }
  bool Hex4(unsigned& code) {
    // i_ never passes the text's size, so the subtraction cannot wrap.
    if (text_.size() - i_ < 4) return false;
    code = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text_[i_++];
      unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                       : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                       : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                              : 16u;
      if (digit > 15) return false;
      code = code * 16 + digit;
    }
    return true;
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (i_ < text_.size()) {
      char c = text_[i_++];
      if (c == '"') return true;
      // Raw control bytes are refused, as JSON requires them to be escaped.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= text_.size()) return false;
      char e = text_[i_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low >= 0xE000)
              return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
          }
          // Codes up to 0xFF become one raw byte, the inverse of JsonString, and are not encoded
          // as UTF-8.
          if (code <= 0xFF)
            out += static_cast<char>(code);
          else
            AppendUtf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool Scalar() {
    for (std::string_view word : {"null", "true", "false"}) {
      // The match is by prefix. Any letters left over then fail the check for "," or "}" in Read.
      if (text_.substr(i_).starts_with(word)) {
        i_ += word.size();
        return true;
      }
    }
    size_t start = i_;
    Take('-');
    size_t digits = i_;
    while (i_ < text_.size() && ((text_[i_] >= '0' && text_[i_] <= '9') || text_[i_] == '.' ||
                                 text_[i_] == 'e' || text_[i_] == 'E' || text_[i_] == '+' ||
                                 text_[i_] == '-'))
      ++i_;
    // The first character after an optional '-' must be a digit. After that, digits, '.', 'e',
    // 'E', '+' and '-' are taken in any order.
    return i_ > digits && text_[digits] >= '0' && text_[digits] <= '9' && i_ > start;
  }

  std::string_view text_;
  size_t i_ = 0;
};

}  // namespace

bool ParseRetryFrom(std::string_view bytes, std::vector<std::string>& names,
                    NameListError& error) {
  // Names are gathered here and appended only at the end, so a failing line leaves `names`
  // unchanged.
  std::vector<std::string> found;
  size_t start = 0;
  // Blank lines count too, so `number` is the line's position in the file, starting at 1. After a
  // final line feed, start equals the size and the loop ends without an empty extra line.
  for (size_t number = 1; start < bytes.size(); ++number) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    // A CR left by CRLF line ends is skipped here and by Skip inside the reader.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    std::string what;
    std::optional<std::map<std::string, std::string>> object = ObjectReader(line).Read(what);
    if (!object) {
      error = {number, what + "; a --json file of kelvara-fleet has one JSON object per line"};
      return false;
    }
    auto terminal = object->find("terminal");
    auto state = object->find("state");
    if (terminal == object->end() || state == object->end()) {
      error = {number, "no \"terminal\" or \"state\" string; not a --json file of kelvara-fleet"};
      return false;
    }
    // Any state other than exactly "ok" is retried, and so is a terminal named on several lines
    // each time.
    if (state->second != "ok") found.push_back(terminal->second);
  }
  names.insert(names.end(), found.begin(), found.end());
  return true;
}

}  // namespace kelvara::fleet
