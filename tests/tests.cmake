# Every test file, one line each: its path below tests/, what it needs, and
# how it runs.  tests/CMakeLists.txt builds and registers each line for the
# Linux build, tests/windows/CMakeLists.txt the unit tests of the same list
# for the Windows build; a test file that is not listed here fails the
# configuration.
#
#   unit     needs the unit support alone; built for Windows too, unless
#            POSIX (it tests behaviour only POSIX has; the reason beside it)
#   rig      uses the ODBC rig (built after the rig's SQL extension)
#   e2e      runs programs: the program, the simulator, the TDS endpoint or
#            a tool (built after all of them)
#   PROGRAM  starts the program: run again against the Windows build
#            (label "program", scripts/windows.sh)
#   LABEL    sweep (a fault sweep) or slow (waits for the 30-second
#            socket time-out); fast otherwise
#
# Module tests stand beside their module's layer (base/, db/, ...);
# scenario/ holds the tests of whole runs under pressure: runs side by side,
# hostile names, a stalled database, stop signals, the log's rotation, and
# the fault sweeps.

kelvara_test(base/comm_log_test.cc unit)
kelvara_test(base/file_name_test.cc unit)
kelvara_test(base/file_size_test.cc unit)
kelvara_test(base/result_codes_test.cc unit)
kelvara_test(base/settings_store_test.cc unit)
kelvara_test(base/string_list_test.cc unit)
kelvara_test(base/text_test.cc unit)
kelvara_test(base/time_stamp_test.cc unit)
kelvara_test(base/wait_notice_test.cc unit)

kelvara_test(db/connect_test.cc rig)
kelvara_test(db/credentials_test.cc unit)
kelvara_test(db/product_codes_test.cc e2e PROGRAM)
kelvara_test(db/queries_test.cc rig)
kelvara_test(db/status_record_test.cc rig)

kelvara_test(platform/exit_test.cc unit)
kelvara_test(platform/open_file_test.cc unit)
kelvara_test(platform/path_test.cc unit)
kelvara_test(platform/platform_test.cc unit)
# The archiver's start checked with POSIX programs (/bin/sh, printf,
# /proc/self/fd); the Windows start is checked in platform_test.cc.
kelvara_test(platform/process_test.cc unit POSIX)
kelvara_test(platform/socket_test.cc unit)
# Stale staging directories told by POSIX process ids (fork, getppid) and
# utimensat; the Windows twins of both tests are in platform_test.cc.
kelvara_test(platform/staging_test.cc unit POSIX)
# POSIX stop signals and process groups; the console events that stop a
# Windows run are tested against kelvara.exe (scenario/stop_signal_test.cc).
kelvara_test(platform/stop_test.cc unit POSIX)

kelvara_test(terminal/announced_file_test.cc e2e PROGRAM)
kelvara_test(terminal/answer_framing_test.cc e2e PROGRAM)
kelvara_test(terminal/checksum_test.cc unit)
kelvara_test(terminal/clock_jobs_test.cc e2e PROGRAM)
kelvara_test(terminal/command_jobs_test.cc e2e PROGRAM)
kelvara_test(terminal/console_live_test.cc e2e PROGRAM)
kelvara_test(terminal/console_text_test.cc e2e PROGRAM)
kelvara_test(terminal/crc16_test.cc unit)
kelvara_test(terminal/progress_bar_line_test.cc unit)
kelvara_test(terminal/progress_bar_test.cc e2e PROGRAM)
kelvara_test(terminal/socket_channel_address_test.cc unit)
kelvara_test(terminal/socket_channel_test.cc e2e)
kelvara_test(terminal/time_zone_test.cc unit)
kelvara_test(terminal/transfer_test.cc e2e)

kelvara_test(presentation/all_designs_test.cc e2e PROGRAM)
# The archiver's run, its exit code and its time-out checked with POSIX
# programs (/bin/sh, /proc); on Windows the job object's ending is checked
# against kelvara.exe (presentation/package_staging_test.cc).
kelvara_test(presentation/archiver_test.cc unit POSIX)
kelvara_test(presentation/package_staging_test.cc e2e PROGRAM)
kelvara_test(presentation/package_text_test.cc unit)
kelvara_test(presentation/packages_test.cc rig)
kelvara_test(presentation/profile_download_test.cc e2e PROGRAM)
kelvara_test(presentation/time_control_test.cc unit)

kelvara_test(run/argument_text_test.cc e2e PROGRAM)
kelvara_test(run/arguments_test.cc e2e PROGRAM)
kelvara_test(run/database_waits_test.cc e2e PROGRAM)
kelvara_test(run/job_table_test.cc unit)
kelvara_test(run/product_codes_run_test.cc e2e PROGRAM)
kelvara_test(run/run_sequence_test.cc e2e PROGRAM)
kelvara_test(run/run_sequence_slow_test.cc e2e PROGRAM LABEL slow)
kelvara_test(run/tds_database_test.cc e2e PROGRAM)
kelvara_test(run/tds_run_test.cc e2e PROGRAM)

kelvara_test(tools/fleet_test.cc e2e)
kelvara_test(tools/ini_tool_test.cc e2e PROGRAM)
kelvara_test(tools/release_test.cc e2e PROGRAM)
kelvara_test(tools/sqlserver_ext_faults_test.cc e2e PROGRAM)
kelvara_test(tools/sqlserver_ext_test.cc rig)
kelvara_test(tools/tdsendpoint_test.cc e2e)
kelvara_test(tools/termsim_test.cc e2e)

kelvara_test(scenario/comm_log_rotation_test.cc unit)
kelvara_test(scenario/concurrent_downloads_test.cc e2e PROGRAM)
kelvara_test(scenario/database_stall_test.cc e2e PROGRAM)
kelvara_test(scenario/hostile_names_test.cc e2e PROGRAM)
kelvara_test(scenario/log_rotation_runs_test.cc e2e PROGRAM)
kelvara_test(scenario/operation_fault_sweep_test.cc e2e PROGRAM LABEL sweep)
kelvara_test(scenario/stop_signal_test.cc e2e PROGRAM)
kelvara_test(scenario/terminal_fault_sweep_test.cc e2e PROGRAM LABEL sweep)
kelvara_test(scenario/terminal_fault_sweep_slow_test.cc e2e PROGRAM LABEL slow)
