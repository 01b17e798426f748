// What a run's result means: the table of results of docs/manual.md as data.
//
// kelvara ends with its job's result (see platform/exit.h for how it becomes
// an 8-bit exit status); tools that start runs and report on them, such as
// kelvara-fleet, explain a result with ResultMeaning.  The manual's table of
// results lists exactly the entries of KnownResults() (a test compares them).
#ifndef KELVARA_BASE_RESULT_CODES_H_
#define KELVARA_BASE_RESULT_CODES_H_

#include <span>
#include <string>
#include <string_view>

namespace kelvara {

struct ResultCode {
  int code;
  std::string_view meaning;
};

// The results the program and its tools give themselves, by code.
std::span<const ResultCode> KnownResults();

// The meaning of a result: its entry in KnownResults(), otherwise by range
// (129..159 the end by another signal, 100..999 the answer code of a
// command the terminal refused, 10000..11999 another Windows Sockets error); "unknown result"
// for anything else.
std::string ResultMeaning(int result);

}  // namespace kelvara

#endif  // KELVARA_BASE_RESULT_CODES_H_
