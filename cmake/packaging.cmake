# Installation and the Debian packages, built with CPack in the build folder
# (scripts/release.sh runs it and checks the packages with lintian):
#
#   kelvara          kelvara, kelvara-fleet, kelvara-ini, their manual pages,
#                    /usr/share/doc/kelvara (README, the manual, operations
#                    and Windows guides in docs/, copyright, changelog)
#   kelvara-termsim  the terminal simulator, for test sites
#
# Files go where Debian puts them: the programs in /usr/bin, the manual pages
# gzipped in /usr/share/man/man1.  The library dependencies come from
# dpkg-shlibdeps (libodbc2 of unixODBC, libgcrypt20, libc6, ...; kelvara
# itself has the C++ runtime linked in); the archiver is declared by hand.
# The manual pages' sources are docs/man/*.1 (scripts/check_man_pages.sh,
# test ManPages, keeps their options in step with the programs' usage texts).

set(KELVARA_PACKAGE_MAINTAINER "Kelvara maintainers <kelvara@example.org>"
  CACHE STRING "The Maintainer field of the Debian packages")
set(KELVARA_DEBIAN_REVISION 1)

# The Debian changelog's latest entry must be this release.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^kelvara \\(${PROJECT_VERSION}-${KELVARA_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${changelog_head}\": "
    "its first entry must be kelvara (${PROJECT_VERSION}-${KELVARA_DEBIAN_REVISION})")
endif()

# Gzipped manual pages (their header gets the version) and changelog (gzip
# -n: no name or time stamp inside, so the same sources give the same bytes).
set(kelvara_pages kelvara kelvara-fleet kelvara-ini kelvara-termsim)
set(packaging_out ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(packaging_files)
foreach(page ${kelvara_pages})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${packaging_out}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${packaging_out}/${page}.1.gz
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${packaging_out}/${page}.1
            ${packaging_out}/${page}.1.gz
    DEPENDS ${packaging_out}/${page}.1 VERBATIM)
  list(APPEND packaging_files ${packaging_out}/${page}.1.gz)
endforeach()
add_custom_command(OUTPUT ${packaging_out}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}
  COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${PROJECT_SOURCE_DIR}/packaging/changelog
          ${packaging_out}/changelog.Debian.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND packaging_files ${packaging_out}/changelog.Debian.gz)
add_custom_target(kelvara_packaging_files ALL DEPENDS ${packaging_files})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS kelvara kelvara-fleet kelvara-ini RUNTIME DESTINATION bin COMPONENT kelvara)
install(TARGETS kelvara-termsim RUNTIME DESTINATION bin COMPONENT termsim)
foreach(page kelvara kelvara-fleet kelvara-ini)
  install(FILES ${packaging_out}/${page}.1.gz DESTINATION share/man/man1 COMPONENT kelvara)
endforeach()
install(FILES ${packaging_out}/kelvara-termsim.1.gz DESTINATION share/man/man1
  COMPONENT termsim)
install(FILES README.md packaging/copyright ${packaging_out}/changelog.Debian.gz
  DESTINATION share/doc/kelvara COMPONENT kelvara)
# The README's links into docs/ hold in the installed copy too.
install(FILES docs/manual.md docs/operations.md docs/windows.md
  DESTINATION share/doc/kelvara/docs COMPONENT kelvara)
install(FILES packaging/copyright ${packaging_out}/changelog.Debian.gz
  DESTINATION share/doc/kelvara-termsim COMPONENT termsim)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VENDOR "Kelvara")
set(CPACK_PACKAGE_CONTACT "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kelvara termsim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KELVARA_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVARA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS OFF)

set(CPACK_DEBIAN_KELVARA_PACKAGE_NAME kelvara)
set(CPACK_DEBIAN_KELVARA_PACKAGE_DEPENDS "zip (>= 3.0)")
set(CPACK_DEBIAN_KELVARA_PACKAGE_RECOMMENDS "unixodbc")
set(CPACK_DEBIAN_KELVARA_PACKAGE_SUGGESTS "tdsodbc, kelvara-termsim")
set(CPACK_COMPONENT_KELVARA_DESCRIPTION
  "download jobs and clock jobs for time-recording terminals
Kelvara carries out one job per run against one time-recording terminal
on the network: it downloads application programs, presentation modules,
profiles and designs, sets and reads the terminal's clock, synchronises the
host clock, queries the terminal's activity and writes its registry. It
keeps its bookkeeping in a SQL Server database through ODBC (unixODBC) and
appends every step to a communication log.
.
This package holds kelvara, kelvara-fleet (one job on many terminals at
once) and kelvara-ini (writes the encrypted connection settings file).")

set(CPACK_DEBIAN_TERMSIM_PACKAGE_NAME kelvara-termsim)
set(CPACK_DEBIAN_TERMSIM_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TERMSIM_DESCRIPTION
  "time-recording terminal simulator for testing Kelvara
kelvara-termsim plays a time-recording terminal on TCP, so Kelvara can be
tried, tested and demonstrated without hardware. It answers as a terminal
does, checks what it receives and keeps it in a state directory; options
make it misbehave at chosen steps (silence, closed connections, refusals,
answers in pieces) to test how a site copes.")

include(CPack)
