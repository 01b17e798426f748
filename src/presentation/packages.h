// Package building: the logo, text and ticker packages zipped by the external
// archiver "..\zip.exe" into Profil + ".prf", and the helpers they use.
#ifndef KELVARA_PRESENTATION_PACKAGES_H_
#define KELVARA_PRESENTATION_PACKAGES_H_

#include <string>
#include <string_view>

#include "base/job.h"
#include "base/output.h"
#include "db/tenant.h"
#include "platform/env.h"

namespace kelvara {

constexpr int kArchiverTimeoutMs = 300000;
constexpr const char* kArchiver = "..\\zip.exe";

// Every occurrence of `pattern` (non-empty) replaced; matches do not overlap
// and the replacement is never searched again.
std::string ReplaceAll(std::string_view text, std::string_view pattern,
                       std::string_view replacement);

// The ten replacement steps of a text row for the given type (5, 6 or 7).
std::string ConvertPackageText(std::string_view text, int typ);

// Runs the command line (Windows splitting rules, no shell) and waits at most
// timeout_ms.  The exit code; -1 when it cannot be started, the wait failed
// or it was ended by a signal; -99 after a time-out (the child and its
// process group are killed).
// Console: "Programm konnte nicht ausgefuehrt werden \n",
// "Timeout : Programm abgebrochen \n", always "Programm beendet \n".
[[nodiscard]] int RunProgram(Env& env, const std::string& command_line,
                             int timeout_ms = kArchiverTimeoutMs);

// The package Profil + ".prf" in the source directory: the logo package
// (the bitmap alone) and the text package of types 5, 6 and 7 (the board
// texts with "ExtPres.Tim", or the ticker's ".Tim").  The archiver's result
// (0 built).
[[nodiscard]] int BuildLogoPackage(Env& env, const JobArguments& args);
[[nodiscard]] int BuildTextPackage(Env& env, Output& out, DbContext& db, const Tenant& tenant,
                                   const JobArguments& args);

}  // namespace kelvara

#endif  // KELVARA_PRESENTATION_PACKAGES_H_
