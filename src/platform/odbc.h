// The ODBC headers.  On Windows <sql.h> needs <windows.h> before it; the
// build defines WIN32_LEAN_AND_MEAN and NOMINMAX, so windows.h brings no
// macros (such as SetPort from the print spooler, or min and max) that would
// clash with the program's own names.
#ifndef KELVARA_PLATFORM_ODBC_H_
#define KELVARA_PLATFORM_ODBC_H_

#ifdef _WIN32
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>

#endif  // KELVARA_PLATFORM_ODBC_H_
