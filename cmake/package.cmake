# What `cmake --install` puts under the prefix: the header, the library, the
# CMake package `kestrapod` (imported target kestrapod::kestrapod) and the
# pkg-config module `kestrapod`. Both package descriptions find the prefix
# from where they lie, so the tree can be installed under any --prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS kestrapod EXPORT kestrapod-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/kestrapod.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(kestrapod_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kestrapod)
install(EXPORT kestrapod-targets NAMESPACE kestrapod:: DESTINATION ${kestrapod_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kestrapod-config.cmake.in
  ${PROJECT_BINARY_DIR}/kestrapod-config.cmake INSTALL_DESTINATION ${kestrapod_cmake_dir})
# The version file also turns away a package built for another pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kestrapod-config-version.cmake
  VERSION ${KESTRAPOD_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kestrapod-config.cmake ${PROJECT_BINARY_DIR}/kestrapod-config-version.cmake
        DESTINATION ${kestrapod_cmake_dir})

set(kestrapod_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH kestrapod_pc_prefix /${kestrapod_pc_dir} /)
string(REGEX REPLACE "/$" "" kestrapod_pc_prefix "${kestrapod_pc_prefix}")
set(kestrapod_pc_cflags)
if(KESTRAPOD_SHARED AND WIN32)
  set(kestrapod_pc_cflags " -DKESTRAPOD_DLL")
endif()
set(kestrapod_pc_libs_private)
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND kestrapod_pc_libs_private " -l${lib}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kestrapod.pc.in ${PROJECT_BINARY_DIR}/kestrapod.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kestrapod.pc DESTINATION ${kestrapod_pc_dir})
