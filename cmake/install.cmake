# What `cmake --install` puts under the prefix: the library and its public
# headers, the host stand-ins that give it a platform on a Linux machine,
# the two tools, and the files that find them again: pkg-config's
# (nwmngr, nwmngr-host-platform) and CMake's (find_package(nwmngr)).
# Everything points at everything else relative to itself, so a prefix
# chosen at install time (--prefix) or moved whole still works.
include(CMakePackageConfigHelpers)

set(NWMNGR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/nwmngr)
set(NWMNGR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# A consumer includes <nwmngr/nwmngr.h>, and <nwmngr/host/tafe_host.h> and
# the like for the host stand-ins, below the include directory the package
# files give; the installed headers name one another the same way.  In the
# tree the layers include one another from the tree's top
# ("base/tafe.h"), so each public header is written into the build tree
# (include/nwmngr/) with its includes of the other public headers in their
# installed form.  A public header that includes any other header of the
# tree would not compile once installed: it stops the configuration.
set(NWMNGR_PUBLIC_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
function(nwmngr_public_header_name header out)
  get_filename_component(name ${header} NAME)
  if(header IN_LIST NWMNGR_HOST_PLATFORM_HEADERS)
    set(${out} nwmngr/host/${name} PARENT_SCOPE)
  else()
    set(${out} nwmngr/${name} PARENT_SCOPE)
  endif()
endfunction()
set(nwmngr_public_headers ${NWMNGR_PUBLIC_HEADERS} ${NWMNGR_HOST_PLATFORM_HEADERS})
foreach(header ${nwmngr_public_headers})
  file(READ ${CMAKE_SOURCE_DIR}/${header} text)
  foreach(other ${nwmngr_public_headers})
    nwmngr_public_header_name(${other} installed)
    string(REPLACE "#include \"${other}\"" "#include <${installed}>" text "${text}")
    string(REPLACE "${other}" "${installed}" text "${text}")
  endforeach()
  string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[^\"]*\"" private "${text}")
  if(private)
    message(FATAL_ERROR "${header} is installed, but it includes what is not: ${private}")
  endif()
  nwmngr_public_header_name(${header} installed)
  get_filename_component(dir ${installed} DIRECTORY)
  # Written only when it changed, so that a new configuration rebuilds nothing.
  file(WRITE ${PROJECT_BINARY_DIR}/CMakeFiles/public-header.tmp "${text}")
  configure_file(${PROJECT_BINARY_DIR}/CMakeFiles/public-header.tmp
                 ${NWMNGR_PUBLIC_INCLUDE_DIR}/${installed} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${header})
  install(FILES ${NWMNGR_PUBLIC_INCLUDE_DIR}/${installed}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir})
endforeach()

# The stand-ins find one another beside themselves, the tools one level up.
set_target_properties(${NWMNGR_HOST_PLATFORM_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS kel_nwmngr ${NWMNGR_HOST_PLATFORM_LIBRARIES} EXPORT nwmngrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET nwmngr-host)
  set_target_properties(nwmngr-host nwmngr-simmodem PROPERTIES INSTALL_RPATH "$ORIGIN/${NWMNGR_BIN_TO_LIB}")
  install(TARGETS nwmngr-host nwmngr-simmodem RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# What a user of the installed tree reads: the user guide, and with the
# tools the scenarios' reference (share/doc/nwmngr/) and the samples it
# names (share/nwmngr/scenarios/), where the installed nwmngr-host's --help
# points.
install(FILES ${CMAKE_SOURCE_DIR}/doc/user-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET nwmngr-host)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/scenarios/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME scenarios.md)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/tools/scenarios/
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nwmngr/scenarios PATTERN README.md EXCLUDE)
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
