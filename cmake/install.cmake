# Installation pieces beyond the libraries and headers: the pkg-config file, the CMake package
# (find_package(vellacore CONFIG) -> vellacore::vellacore), the Python module, the examples and
# the manual pages. Every installed file names paths relative to where it is installed, so an
# installed tree can be moved as a whole.
include(CMakePackageConfigHelpers)

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH VELLACORE_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
     "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" VELLACORE_PC_TO_PREFIX "${VELLACORE_PC_TO_PREFIX}")
set(VELLACORE_PC_PREFIX "\${pcfiledir}/${VELLACORE_PC_TO_PREFIX}")
set(VELLACORE_PC_DL "")
if(CMAKE_DL_LIBS)
  set(VELLACORE_PC_DL "-l${CMAKE_DL_LIBS}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vellacore.pc.in ${PROJECT_BINARY_DIR}/vellacore.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vellacore.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# CMake package.
set(VELLACORE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vellacore)
install(EXPORT vellacoreTargets NAMESPACE vellacore:: DESTINATION ${VELLACORE_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vellacoreConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vellacoreConfig.cmake INSTALL_DESTINATION ${VELLACORE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vellacoreConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vellacoreConfig.cmake
              ${PROJECT_BINARY_DIR}/vellacoreConfigVersion.cmake
        DESTINATION ${VELLACORE_CMAKE_DIR})

# Python module (ctypes over the C interface, nothing compiled). It finds the shared library
# through the relative path written into _build.py.
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_FOUND)
  set(VELLACORE_PYTHON_DEFAULT "lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages")
else()
  set(VELLACORE_PYTHON_DEFAULT "lib/python3/dist-packages")
endif()
set(VELLACORE_PYTHON_DIR "${VELLACORE_PYTHON_DEFAULT}" CACHE STRING
    "Where the Python module is installed, relative to the prefix")
file(RELATIVE_PATH VELLACORE_PYTHON_TO_LIBDIR "${CMAKE_INSTALL_PREFIX}/${VELLACORE_PYTHON_DIR}/vellacore"
     "${CMAKE_INSTALL_FULL_LIBDIR}")
set(VELLACORE_SONAME "libvellacore.so.${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
configure_file(${PROJECT_SOURCE_DIR}/python/vellacore/_build.py.in
               ${PROJECT_BINARY_DIR}/python/vellacore/_build.py @ONLY)
install(FILES ${PROJECT_SOURCE_DIR}/python/vellacore/__init__.py
              ${PROJECT_BINARY_DIR}/python/vellacore/_build.py
        DESTINATION ${VELLACORE_PYTHON_DIR}/vellacore)

# vellacore-batch: the module's batch command (dask.distributed, tqdm and poppler from Debian),
# a script in bin/ that finds the module relative to itself. Debian's interpreter, which has
# those packages, runs it.
install(FILES ${PROJECT_SOURCE_DIR}/python/vellacore/batch.py
        DESTINATION ${VELLACORE_PYTHON_DIR}/vellacore)
set(VELLACORE_BATCH_PYTHON "/usr/bin/python3" CACHE FILEPATH "Interpreter that runs vellacore-batch")
file(RELATIVE_PATH VELLACORE_BIN_TO_PYTHON "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_PREFIX}/${VELLACORE_PYTHON_DIR}")
configure_file(${PROJECT_SOURCE_DIR}/python/vellacore-batch.in
               ${PROJECT_BINARY_DIR}/python/vellacore-batch @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/python/vellacore-batch DESTINATION ${CMAKE_INSTALL_BINDIR})

# Examples and manual pages.
set(VELLACORE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vellacore)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VELLACORE_DOCDIR}/examples)
file(GLOB VELLACORE_MAN1 CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/*.1)
foreach(page IN LISTS VELLACORE_MAN1)
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${name} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
