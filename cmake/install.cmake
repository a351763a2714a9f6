# What `cmake --install` puts in place: the viewer with its dolphin model, and
# the model library as "velmora-glm" (archive, header, CMake package and
# pkg-config file). The header keeps its in-tree include path <glm/glm.h>
# below a directory of its own, so it cannot collide with other headers.
include(CMakePackageConfigHelpers)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Without "dolphins.obj" in its working directory the viewer reads the one in
# its data directory, which it finds from its own location through the path
# from the binary directory to there: a prefix moved as a whole still works.
set(VELMORA_DATA_DIR ${CMAKE_INSTALL_DATADIR}/velmora)
install(FILES assets/dolphins.obj assets/dolphins.mtl DESTINATION ${VELMORA_DATA_DIR})
cmake_path(ABSOLUTE_PATH VELMORA_DATA_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} OUTPUT_VARIABLE VELMORA_FULL_DATA_DIR)
file(RELATIVE_PATH VELMORA_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${VELMORA_FULL_DATA_DIR})
if(VELMORA_DATA_FROM_BIN STREQUAL "")
  set(VELMORA_DATA_FROM_BIN .)
endif()
set_property(SOURCE viewer/model_path.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  VELMORA_DATA_FROM_BIN="${VELMORA_DATA_FROM_BIN}")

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
