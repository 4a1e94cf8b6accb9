# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package (scripts/package): relvo, relvo-cli, relvo-sim, the
# Lumkey library they use, the desktop entry, the icon, the AppStream
# metadata and the manual pages, in one package "relvo" made by CPack.
#
# In the package libLumkey.so.1 lives in relvo's own directory
# (/usr/lib/<triplet>/relvo, RELVO_PRIVATE_LIBDIR), found through relvo's
# run path, so the package needs no ldconfig. It
# carries no Lumkey headers, CMake package or Designer plugin (the plugin
# would make every user install Qt Designer's libraries): there the library
# is relvo's alone. Lumkey for development is installed from the source
# (cmake --install <build> --component Lumkey).
include(GNUInstallDirs)

install(TARGETS Lumkey LIBRARY DESTINATION ${RELVO_PRIVATE_LIBDIR} COMPONENT relvo_package NAMELINK_SKIP
        EXCLUDE_FROM_ALL)

# The package's own files (cmake/debian/): the machine-readable copyright
# file, the Debian changelog (changelog.gz, as the package is native: its
# version has no Debian revision), and a udev rule that sets FTDI adapters'
# latency timer to 1 ms (every FTDI adapter of the machine: README says how
# to opt out); the postinst applies the rule to adapters already plugged in.
set(debian_dir ${CMAKE_CURRENT_LIST_DIR}/debian)
string(TIMESTAMP RELVO_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${debian_dir}/changelog ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${debian_dir}/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT relvo_package EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/60-relvo-ftdi-latency.rules
        DESTINATION lib/udev/rules.d COMPONENT relvo_package EXCLUDE_FROM_ALL)

# Manual pages from the programs' --help: relvo-cli's help reads as a manual
# page already; help2man lays out those of relvo and relvo-sim. The programs
# run from the build tree, by their bare names.
find_program(RELVO_HELP2MAN help2man)
find_package(Python3 COMPONENTS Interpreter)
if(RELVO_HELP2MAN AND Python3_Interpreter_FOUND)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(run_built ${CMAKE_COMMAND} -E env
      "PATH=$<TARGET_FILE_DIR:relvo>:$<TARGET_FILE_DIR:relvo-sim>:$ENV{PATH}"
      ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen)
  add_custom_command(OUTPUT ${man_dir}/relvo-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${run_built} ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/help2roff.py
            $<TARGET_FILE:relvo-cli> ${man_dir}/relvo-cli.1.gz
    DEPENDS relvo-cli ${PROJECT_SOURCE_DIR}/cmake/help2roff.py
    COMMENT "Manual page of relvo-cli" VERBATIM)
  set(man_pages ${man_dir}/relvo-cli.1.gz)
  foreach(program IN ITEMS relvo relvo-sim)
    if(program STREQUAL "relvo")
      set(what "configure and watch the modules of the ORVA 770 family")
    else()
      set(what "simulator of the ORVA 770 modules and gateways")
    endif()
    add_custom_command(OUTPUT ${man_dir}/${program}.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${run_built} ${RELVO_HELP2MAN} --no-info --no-discard-stderr --name ${what}
              --output ${man_dir}/${program}.1 ${program}
      COMMAND gzip -9nf ${man_dir}/${program}.1
      DEPENDS ${program}
      COMMENT "Manual page of ${program}" VERBATIM)
    list(APPEND man_pages ${man_dir}/${program}.1.gz)
  endforeach()
  add_custom_target(relvo_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT relvo)
else()
  message(STATUS "relvo: help2man or python3 not found, no manual pages (scripts/setup installs them)")
endif()

# relvo-cli serve as a service, one instance per site (relvo-serve@SITE);
# the package leaves it disabled.
install(FILES ${PROJECT_SOURCE_DIR}/systemd/relvo-serve@.service DESTINATION lib/systemd/system COMPONENT relvo)

set(CPACK_PACKAGE_NAME relvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR relvo)
set(CPACK_PACKAGE_CONTACT "relvo <relvo@relvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configure and watch ORVA 770 field modules over Modbus")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "relvo is the Modbus master that configures and watches the modules of the\n"
    "ORVA 770 family (analog and digital I/O, analog outputs, Ethernet gateways)\n"
    "over a serial port (Modbus RTU or ASCII) or TCP/IP. It comes with relvo-cli,\n"
    "which backs up, compares, restores and clones module configurations from the\n"
    "command line, and relvo-sim, a simulator of the modules and gateways.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # relvo_<version>_<arch>.deb
# The dependencies are what dpkg-shlibdeps finds the binaries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${RELVO_PRIVATE_LIBDIR})
# Beyond the libraries: the fonts the commissioning report's PDF is set in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_dir}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL relvo relvo_package)
include(CPack)
