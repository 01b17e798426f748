/*
 * Decides from KELVARA_TEST_WINDOWS, and from the platform the test itself is built for, whether
 * the Windows build is under test. It then shapes the expected paths, signals, log text, exit
 * codes and result lines to match that build.
 */
#include "support/tested_build.h"

#include <csignal>
#include <cstdlib>

namespace kelvara::testing {

int StopBy(int posix) { return WindowsBuildUnderTest().empty() ? posix : SIGINT; }

std::string StopLine(int signal) {
  return "****** Programm Kelvara.exe durch Signal " + std::to_string(signal) +
         " abgebrochen ******\n";
}

std::string PathAsTheProgramNamesIt(const std::string& posix) {
  if (WindowsBuildUnderTest().empty()) return posix;
  // "/tmp/x" first becomes "Z:/tmp/x", and the loop below turns it into "Z:\tmp\x".
  std::string path = "Z:" + posix;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string WindowsBuildUnderTest() {
  const char* dir = std::getenv("KELVARA_TEST_WINDOWS");
  return dir ? dir : "";
}

bool WindowsProgramUnderTest() {
#ifdef _WIN32
  return true;
#else
  return !WindowsBuildUnderTest().empty();
#endif
}

std::string TextModeFile(const std::string& bytes) {
  if (!WindowsProgramUnderTest()) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) out += bytes[i];
  return out;
}

int ExitFor(int result) {
  if (WindowsProgramUnderTest()) return result;
  int status = result & 0xFF;
  // For example, a result of 300 gives 44, and 256 has a low byte of 0, so it gives 255; 0 stays
  // 0.
  return result != 0 && status == 0 ? 255 : status;
}

std::string ResultLine(int result) {
  // An empty string means no such line is expected.
  if (WindowsProgramUnderTest() || (result >= 0 && result <= 255)) return "";
  return "Ergebnis: " + std::to_string(result) + "\n";
}

}  // namespace kelvara::testing
