# What `cmake --install` and `make deb` put on a machine: the programs, their
# manual pages, the documentation and example scenarios, and the GPIB library
# with its headers, a pkg-config file and a CMake package for other programs.

# Every program that the build makes, whichever of them exist.
set(k9_programs)
foreach(program k9xx-checkout gpibtool k9xx-sim k9xx-results)
  if(TARGET ${program})
    list(APPEND k9_programs ${program})
  endif()
endforeach()
install(TARGETS ${k9_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# The manual pages go compressed, as Debian keeps them; gzip -n puts no
# name or time into the file, so that a build gives the same bytes.
set(k9_man_pages)
foreach(section 1 5)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.${section})
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    set(packed ${CMAKE_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${packed} COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${page} ${packed} DEPENDS ${page} VERBATIM)
    list(APPEND k9_man_pages ${packed})
    install(FILES ${packed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT programs)
  endforeach()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${k9_man_pages})

# The user's documentation with the pictures it shows.
file(GLOB user_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES README.md CHANGELOG.md ${user_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)

# Each package's copyright and its changelog in Debian's form (a native
# package's changelog.gz), where its documentation lives.
string(TIMESTAMP k9_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(k9_maintainer "k9xx-checkout maintainers <maintainers@k9xx-checkout.example.org>")
foreach(package k9xx-checkout libk9gpib-dev)
  set(k9_package ${package})
  configure_file(cmake/changelog.in ${CMAKE_BINARY_DIR}/debian/${package}/changelog @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/debian/${package}/changelog)
  set(component programs)
  if(package STREQUAL libk9gpib-dev)
    set(component dev)
  endif()
  install(FILES cmake/copyright ${CMAKE_BINARY_DIR}/debian/${package}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
# The example scenarios: the whole checkout and the two of the simulator's guide.
set(k9_scenario_dir ${CMAKE_INSTALL_DATADIR}/k9xx-checkout/scenarios)
install(FILES bench/full_checkout.scn DESTINATION ${k9_scenario_dir} COMPONENT programs)
install(FILES tests/sim/scenarios/calibrator_pass.txt DESTINATION ${k9_scenario_dir}
        RENAME calibrator_pass.scn COMPONENT programs)
install(FILES tests/sim/scenarios/calibrator_fail.txt DESTINATION ${k9_scenario_dir}
        RENAME calibrator_fail.scn COMPONENT programs)

# The library. Its headers include each other by folder ("platform/gpib.h"),
# so the folders go under one directory of their own.
set(k9_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/k9gpib)
install(TARGETS k9gpib EXPORT k9gpibTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
foreach(dir ${library_dirs})
  install(DIRECTORY ${dir} DESTINATION ${k9_include_dir} COMPONENT dev FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/platform/version.h DESTINATION ${k9_include_dir}/platform COMPONENT dev)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)

set(k9_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/k9gpib)
install(EXPORT k9gpibTargets NAMESPACE k9gpib:: DESTINATION ${k9_cmake_dir} COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/k9gpibConfig.cmake.in ${CMAKE_BINARY_DIR}/k9gpibConfig.cmake
                              INSTALL_DESTINATION ${k9_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/k9gpibConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/k9gpibConfig.cmake ${CMAKE_BINARY_DIR}/k9gpibConfigVersion.cmake
        DESTINATION ${k9_cmake_dir} COMPONENT dev)

# The pkg-config file finds the prefix from its own place, so that the
# installed tree may be moved (a package's root, a test's temporary prefix).
set(k9_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH k9_pc_to_prefix /${k9_pc_dir} /)
string(REGEX REPLACE "/$" "" k9_pc_to_prefix "${k9_pc_to_prefix}")
set(k9_pc_libs "-ldl -pthread")
if(K9_SANITIZE)
  string(APPEND k9_pc_libs " -fsanitize=address,undefined")
endif()
configure_file(cmake/k9gpib.pc.in ${CMAKE_BINARY_DIR}/k9gpib.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/k9gpib.pc DESTINATION ${k9_pc_dir} COMPONENT dev)

# `make deb`: two Debian packages, the programs and the library's
# development files, with the programs' run-time dependencies found by
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k9xx-checkout)
set(CPACK_PACKAGE_VENDOR "k9xx-checkout")
set(CPACK_PACKAGE_CONTACT "${k9_maintainer}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# package's own description, as the first line of both.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME k9xx-checkout)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
# Loaded only for a postgresql:// store, so not found by the linker's list.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libpq5")
# One string each: the lines of a list would be joined by ";".
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "guided checkout of K9XX digital storage oscilloscopes over GPIB
k9xx-checkout leads a service technician through the checks of a K9XX
oscilloscope over GPIB (the Linux GPIB driver, the vendor's NI-488.2
library or a VXI-11 LAN/GPIB gateway) and keeps a record of each run.
gpibtool offers the GPIB library's utilities, k9xx-sim serves a simulated
bench as a VXI-11 gateway, and k9xx-results lists, exports and reports the
records.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libk9gpib-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libncurses-dev, libasound2-dev, pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "GPIB device library of k9xx-checkout - development files
The GPIB device library that k9xx-checkout stands on: finding devices by
their identity, exchanging messages, serial polls and service requests,
with the library's reports and help pages on the PC's console. This
package holds the static library, its headers, a pkg-config file, a CMake
package and an example program.")
include(CPack)
