# What `cmake --install` puts in place: the viewer with its dolphin model, and
# the model library as "velmora-glm" (archive, header, CMake package and
# pkg-config file). The header keeps its in-tree include path <glm/glm.h>
# below a directory of its own, so it cannot collide with other headers.
include(CMakePackageConfigHelpers)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The viewer reads "dolphins.obj" and its material library from its working
# directory: start it there.
install(FILES assets/dolphins.obj assets/dolphins.mtl DESTINATION ${CMAKE_INSTALL_DATADIR}/velmora)

set_target_properties(glm PROPERTIES OUTPUT_NAME velmora-glm)
install(TARGETS glm EXPORT velmora-glm-targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES glm/glm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora-glm/glm)

set(VELMORA_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/velmora-glm)
install(EXPORT velmora-glm-targets NAMESPACE velmora:: DESTINATION ${VELMORA_PACKAGE_DIR})
configure_package_config_file(cmake/velmora-glm-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/velmora-glm-config.cmake INSTALL_DESTINATION ${VELMORA_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/velmora-glm-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora-glm-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/velmora-glm-config-version.cmake DESTINATION ${VELMORA_PACKAGE_DIR})

file(RELATIVE_PATH VELMORA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/velmora-glm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/velmora-glm.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velmora-glm.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
