#include "base/failure_line.h"

#include "base/result_codes.h"
#include "base/text.h"

namespace kelvara {

std::string FailureLine(std::string_view terminal, const std::optional<Failure>& failure,
                        int result) {
  std::string step = failure ? failure->step : std::string();
  std::string cause = failure ? failure->cause : ResultMeaning(result);
  std::string line = "kelvara: ";
  if (step != kBadArgumentStep) line += std::string(terminal) + ": ";
  if (!step.empty()) line += step + ": ";
  line += cause + " (result " + std::to_string(result) + ")";
  return EscapeControls(line, /*keep_line_ends=*/false) + "\n";
}

std::string SocketErrorWords(int code) {
  switch (code) {
    case 10035: return "no answer in time";
    case 10049: return "the address is not valid here";
    case 10051: return "network unreachable";
    case 10053: return "the connection was closed";
    case 10054: return "the connection was reset by the terminal";
    case 10060: return "connection timed out";
    case 10061: return "connection refused";
    case 10064: return "the host is down";
    case 10065: return "no route to the host";
    case 11001: return "the host name is not known";
    default: return std::string();
  }
}

}  // namespace kelvara
