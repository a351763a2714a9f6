# What `cmake --install` puts in place: the viewer with its dolphin model, and
# the model library in two parts, each with a CMake package and a pkg-config
# file: "velmora-glm", the core (reading, writing, geometry, images), which
# links no GL library, and "velmora-glm-gl", drawing, which links GL and the
# core. The header keeps its in-tree include path <glm/glm.h> below a
# directory of its own, so it cannot collide with other headers.
include(CMakePackageConfigHelpers)

if(TARGET velmora)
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
endif()

install(FILES glm/glm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmora-glm/glm)

# A static archive is C++ inside: a C program links its runtime by name. A
# shared library names that runtime itself.
if(BUILD_SHARED_LIBS)
  set(VELMORA_PC_LIBS "")
  set(VELMORA_PC_LIBS_PRIVATE "Libs.private: -lstdc++ -lm")
else()
  set(VELMORA_PC_LIBS " -lstdc++ -lm")
  set(VELMORA_PC_LIBS_PRIVATE "")
endif()
file(RELATIVE_PATH VELMORA_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)

foreach(part IN LISTS VELMORA_GLM_PARTS)
  get_target_property(package ${part} OUTPUT_NAME)
  set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(TARGETS ${part} EXPORT ${package}-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT ${package}-targets NAMESPACE velmora:: DESTINATION ${package_dir})
  configure_package_config_file(cmake/${package}-config.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake INSTALL_DESTINATION ${package_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake DESTINATION ${package_dir})
  configure_file(cmake/${package}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Installed programs and the drawing part find the shared libraries beside
# them wherever the tree is put; CMAKE_SKIP_INSTALL_RPATH leaves that out.
if(BUILD_SHARED_LIBS)
  file(RELATIVE_PATH bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  foreach(program velmora velmora-obj)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
    endif()
  endforeach()
  foreach(part IN LISTS VELMORA_GLM_PARTS)
    set_target_properties(${part} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endforeach()
endif()
