# Installing and packaging: the programs and their manual pages, nothing of the tests or the
# benchmarks. `cmake --install BUILD --prefix P` gives P/bin and P/share/man/man1; `cpack -G DEB`
# in a build folder gives a Debian package of the same files.
include(GNUInstallDirs)

set(DORVIK_PROGRAMS dorvik-status)
if(TARGET dorvik-snapshot)
  list(APPEND DORVIK_PROGRAMS dorvik-snapshot)
endif()
if(TARGET dorvik-exporter)
  list(APPEND DORVIK_PROGRAMS dorvik-exporter)
endif()
install(TARGETS ${DORVIK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The exporter as a service: a systemd unit on Linux, a launchd property list on macOS. Neither
# is enabled by installing. Both name the installed program, so they are written when
# installing, with the prefix given then (cmake --install --prefix, or the package's /usr).
set(DORVIK_SERVICE_FILES)
if(TARGET dorvik-exporter)
  if(APPLE)
    set(service_name com.dorvik-status.exporter.plist)
    set(service_destination ${CMAKE_INSTALL_DATADIR}/dorvik-status)
  else()
    set(service_name dorvik-exporter.service)
    set(service_destination lib/systemd/system)
  endif()
  set(service_file ${PROJECT_BINARY_DIR}/packaging/${service_name})
  # The unit reads its flags from Debian's /etc/default/dorvik-exporter; launchd has no such
  # convention, so the property list reads the same kind of file from the prefix's etc.
  install(CODE "
    set(DORVIK_EXPORTER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/dorvik-exporter\")
    set(DORVIK_EXPORTER_FLAGS_FILE \"\${CMAKE_INSTALL_PREFIX}/etc/dorvik-exporter\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/${service_name}.in\" \"${service_file}\" @ONLY)
  ")
  install(FILES ${service_file} DESTINATION ${service_destination})
  set(DORVIK_SERVICE_FILES ${service_destination}/${service_name})
endif()

# The pages carry the project's version. They are installed compressed the way Debian ships
# them (gzip -9n: no file name or time stamp inside, so the same page gives the same bytes);
# man reads them as they are. Without gzip they are installed plain.
find_program(DORVIK_GZIP gzip)
mark_as_advanced(DORVIK_GZIP)
set(DORVIK_MANUAL_PAGES)
foreach(program ${DORVIK_PROGRAMS})
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1 ${page} @ONLY)
  if(DORVIK_GZIP)
    set(packed ${PROJECT_BINARY_DIR}/man/packed/${program}.1)
    add_custom_command(OUTPUT ${packed}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${packed}
      COMMAND ${DORVIK_GZIP} -9nf ${packed}
      DEPENDS ${page} VERBATIM)
    list(APPEND DORVIK_MANUAL_PAGES ${packed}.gz)
  else()
    list(APPEND DORVIK_MANUAL_PAGES ${page})
  endif()
endforeach()
add_custom_target(dorvik_manual_pages ALL DEPENDS ${DORVIK_MANUAL_PAGES})
install(FILES ${DORVIK_MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Whoever builds a package for others names themselves here.
set(DORVIK_PACKAGE_MAINTAINER "Dorvik Status maintainers <maintainers@dorvik-status.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME dorvik-status)
set(CPACK_PACKAGE_VENDOR "Dorvik Status")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DORVIK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen terminal dashboard of the machine's live state")
# Lines of at most 80 columns, as a package's long description is shown by apt and dpkg.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Dorvik Status shows CPU, memory, disks, network, power, temperature sensors"
  "and the busiest processes on one screen, under a header with a health score"
  "and a hardware summary, and refreshes about once a second. It quits with q."
  "dorvik-snapshot prints the same figures once as JSON; dorvik-exporter serves"
  "them to Prometheus over HTTP, with a systemd unit that is not enabled.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DORVIK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is what dpkg-shlibdeps finds the installed programs linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# Installing and packaging come out the same in every build: checked on the plain one only.
if(DORVIK_TESTS AND NOT DORVIK_SANITIZE)
  add_test(NAME install COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/check.sh
           ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${DORVIK_PROGRAMS})
  set_tests_properties(install PROPERTIES ENVIRONMENT "DORVIK_SERVICE_FILES=${DORVIK_SERVICE_FILES}")
  set_tests_properties(install PROPERTIES TIMEOUT 120)
  # The unit's sandbox as systemd-analyze rates it; skipped (77) without a systemd that can.
  if(TARGET dorvik-exporter AND NOT APPLE)
    add_test(NAME service_security COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/service_security.sh
             ${PROJECT_SOURCE_DIR}/packaging/dorvik-exporter.service.in $<TARGET_FILE:dorvik-exporter>)
    set_tests_properties(service_security PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 60)
    # The exporter under that sandbox, rebuilt without systemd; skipped (77) without root.
    add_test(NAME service_sandbox COMMAND bash ${PROJECT_SOURCE_DIR}/tests/install/service_sandbox.sh
             ${PROJECT_SOURCE_DIR}/packaging/dorvik-exporter.service.in $<TARGET_FILE:dorvik-exporter>
             ${PROJECT_SOURCE_DIR}/tests/e2e/faketools)
    set_tests_properties(service_sandbox PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endif()
endif()
