# What `cmake --install` puts under the prefix: the library and its public
# headers, the host stand-ins that give it a platform on a Linux machine,
# the two tools, and the files that find them again: pkg-config's
# (nwmngr, nwmngr-host-platform) and CMake's (find_package(nwmngr)).
# Everything points at everything else relative to itself, so a prefix
# chosen at install time (--prefix) or moved whole still works.
include(CMakePackageConfigHelpers)

set(NWMNGR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/nwmngr)
set(NWMNGR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/nwmngr)
set(NWMNGR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Headers keep their path under the tree's top, as the sources include them
# ("base/nwmngr.h"), below include/nwmngr/.
function(nwmngr_install_headers)
  foreach(header ${ARGN})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${NWMNGR_INSTALL_INCLUDEDIR}/${dir})
  endforeach()
endfunction()

# The stand-ins find one another beside themselves, the tools one level up.
set_target_properties(${NWMNGR_HOST_PLATFORM_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kel_nwmngr ${NWMNGR_HOST_PLATFORM_LIBRARIES} EXPORT nwmngrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${NWMNGR_INSTALL_INCLUDEDIR})
nwmngr_install_headers(${NWMNGR_PUBLIC_HEADERS} ${NWMNGR_HOST_PLATFORM_HEADERS})

if(TARGET nwmngr-host)
  set_target_properties(nwmngr-host nwmngr-simmodem PROPERTIES INSTALL_RPATH "$ORIGIN/${NWMNGR_BIN_TO_LIB}")
  install(TARGETS nwmngr-host nwmngr-simmodem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT nwmngrTargets NAMESPACE nwmngr:: DESTINATION ${NWMNGR_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nwmngrConfig.cmake.in
  ${PROJECT_BINARY_DIR}/nwmngrConfig.cmake INSTALL_DESTINATION ${NWMNGR_INSTALL_CMAKEDIR})
# The interface is the version's first number: 1.x.y keeps it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/nwmngrConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/nwmngrConfig.cmake ${PROJECT_BINARY_DIR}/nwmngrConfigVersion.cmake
        DESTINATION ${NWMNGR_INSTALL_CMAKEDIR})

# pkg-config files name their prefix relative to themselves (${pcfiledir}).
file(RELATIVE_PATH NWMNGR_PC_TO_PREFIX
     ${CMAKE_INSTALL_PREFIX}/${NWMNGR_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" NWMNGR_PC_TO_PREFIX "${NWMNGR_PC_TO_PREFIX}")
foreach(pc nwmngr nwmngr-host-platform)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${NWMNGR_INSTALL_PKGCONFIGDIR})
endforeach()
