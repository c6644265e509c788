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

# The maintainer written into the Debian package: whoever builds a package for others. Unless
# set, it comes from DEBFULLNAME and DEBEMAIL, the settings Debian's own packaging tools read,
# or else from git's user of this checkout. With neither, it stays empty and cpack refuses to
# make a package rather than name a made-up one.
set(default_maintainer "")
if(NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(default_maintainer "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
find_package(Git QUIET)
if(default_maintainer STREQUAL "" AND GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT git_name STREQUAL "" AND NOT git_email STREQUAL "")
    set(default_maintainer "${git_name} <${git_email}>")
  endif()
endif()
set(DORVIK_PACKAGE_MAINTAINER "${default_maintainer}" CACHE STRING "Maintainer named in the Debian package")
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DORVIK_PACKAGE_MAINTAINER}")
endif()

# What every Debian package carries in its documentation folder: the copyright statement, and
# for a package that is its own upstream the changelog, compressed as Debian ships it. The
# changelog's one entry is this version, signed by the package's maintainer (by the author of
# the last commit where none is named) and dated by the last commit (SOURCE_DATE_EPOCH where
# set), so that the same sources give the same package.
set(DORVIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/dorvik-status)
if(NOT APPLE)
  set(changelog_signer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  if(changelog_signer STREQUAL "" AND GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 "--format=%an <%ae>" WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE changelog_signer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(GIT_EXECUTABLE AND "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_time MATCHES "^[0-9]+$")
      set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
      string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
      set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
    endif()
  endif()
  set(changelog ${PROJECT_BINARY_DIR}/packaging/doc/changelog)
  file(WRITE ${changelog}
    "dorvik-status (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Dorvik Status ${PROJECT_VERSION}.\n\n"
    " -- ${changelog_signer}  ${changelog_date}\n")
  set(DORVIK_DOC_FILES ${PROJECT_SOURCE_DIR}/packaging/copyright)
  if(DORVIK_GZIP)
    add_custom_command(OUTPUT ${changelog}.gz
      COMMAND ${DORVIK_GZIP} -9nkf ${changelog}
      DEPENDS ${changelog} VERBATIM)
    add_custom_target(dorvik_changelog ALL DEPENDS ${changelog}.gz)
    list(APPEND DORVIK_DOC_FILES ${changelog}.gz)
  else()
    list(APPEND DORVIK_DOC_FILES ${changelog})
  endif()
  install(FILES ${DORVIK_DOC_FILES} DESTINATION ${DORVIK_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME dorvik-status)
set(CPACK_PACKAGE_VENDOR "Dorvik Status")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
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
  set(doc_files)
  foreach(file ${DORVIK_DOC_FILES})
    get_filename_component(name ${file} NAME)
    list(APPEND doc_files ${DORVIK_DOC_DIR}/${name})
  endforeach()
  list(JOIN doc_files " " doc_files)
  set_tests_properties(install PROPERTIES ENVIRONMENT
    "DORVIK_SERVICE_FILES=${DORVIK_SERVICE_FILES};DORVIK_DOC_FILES=${doc_files};DORVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # lintian takes a while on a busy machine.
  set_tests_properties(install PROPERTIES TIMEOUT 300)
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
