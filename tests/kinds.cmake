# What a test file needs, read from its source; tests/CMakeLists.txt and
# tests/windows/CMakeLists.txt decide by it how the file is built and run.
#
#   e2e   it runs a program (the end-to-end fixture, the simulator, the TDS
#         endpoint, a site's Run or Start, a program's path): built after
#         all the programs;
#   rig   it only uses the ODBC rig: built after the rig's SQL extension;
#   unit  anything else: needs the unit support alone.
#
# A file whose tests start the program (the E2E fixture, a site's Run or
# Start, a table of run cases, the terminal-fault sweep, the ini tool or the
# faulty build) is also a "program" file: scripts/windows.sh runs those
# tests again against the Windows build.
set(KELVARA_E2E_PATTERN
    "#include \"support/(e2e|termsim|fault_sweep|tds_endpoint)\\.h\"|KELVARA_[A-Z]*_?BIN|site_?\\.(Run|Start)\\(")
set(KELVARA_RIG_PATTERN "#include \"support/odbc_rig\\.h\"|KELVARA_SQLSERVER_EXT")
set(KELVARA_PROGRAM_PATTERN
    "E2E [a-z]|E2E\\(|[a-z_]\\.Run\\(|[a-z_]\\.Start\\(\\{|RunSweepCell|RunAndCheck|KELVARA_INI_BIN|KELVARA_FAULTY_BIN")

# Sets `kind` (e2e, rig or unit) and `starts_program` (TRUE or FALSE) in the
# caller for the test source `src`.
function(kelvara_test_kind src kind starts_program)
  file(READ ${src} text)
  if(text MATCHES "${KELVARA_E2E_PATTERN}")
    set(${kind} e2e PARENT_SCOPE)
  elseif(text MATCHES "${KELVARA_RIG_PATTERN}")
    set(${kind} rig PARENT_SCOPE)
  else()
    set(${kind} unit PARENT_SCOPE)
  endif()
  if(text MATCHES "${KELVARA_PROGRAM_PATTERN}")
    set(${starts_program} TRUE PARENT_SCOPE)
  else()
    set(${starts_program} FALSE PARENT_SCOPE)
  endif()
endfunction()
