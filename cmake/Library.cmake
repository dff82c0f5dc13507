# The library as others take it: libsqrp.a and libsqrp.so with the headers
# of include/sqrp, a CMake package (find_package(sqrp) gives sqrp::sqrp, the
# shared library, and sqrp::sqrp_static) and sqrp.pc for pkg-config; all in
# the "development" component. With SQRP_PYTHON, the Python module too.
include(CMakePackageConfigHelpers)

add_library(sqrp_shared SHARED $<TARGET_OBJECTS:sqrp_pic>)
target_include_directories(sqrp_shared PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                              $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(sqrp_shared PROPERTIES OUTPUT_NAME sqrp EXPORT_NAME sqrp
                      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(sqrp_core PROPERTIES OUTPUT_NAME sqrp EXPORT_NAME sqrp_static)

install(TARGETS sqrp_shared sqrp_core EXPORT sqrpTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(FILES include/sqrp/sqrp.h include/sqrp/sqrp_c.h ${PROJECT_BINARY_DIR}/include/sqrp/sqrp_version.h
              include/sqrp/messages.h include/sqrp/report.h include/sqrp/text.h include/sqrp/tables.h
              include/sqrp/image.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sqrp COMPONENT development)

set(SQRP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sqrp)
install(EXPORT sqrpTargets NAMESPACE sqrp:: DESTINATION ${SQRP_CMAKE_DIR} COMPONENT development)
configure_package_config_file(cmake/sqrpConfig.cmake.in ${PROJECT_BINARY_DIR}/sqrpConfig.cmake
                              INSTALL_DESTINATION ${SQRP_CMAKE_DIR})
# 2.x serves programs written for any 2.y with y at most its own.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sqrpConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sqrpConfig.cmake ${PROJECT_BINARY_DIR}/sqrpConfigVersion.cmake
        DESTINATION ${SQRP_CMAKE_DIR} COMPONENT development)

# sqrp.pc finds its prefix from where it lies, so a moved prefix still works.
set(SQRP_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH SQRP_PC_TO_PREFIX /${SQRP_PC_DIR} /)
string(REGEX REPLACE "/$" "" SQRP_PC_TO_PREFIX "${SQRP_PC_TO_PREFIX}")
configure_file(cmake/sqrp.pc.in ${PROJECT_BINARY_DIR}/sqrp.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sqrp.pc DESTINATION ${SQRP_PC_DIR} COMPONENT development)

if(SQRP_PYTHON)
  find_package(Python 3 COMPONENTS Interpreter Development.Module REQUIRED)
  find_package(pybind11 CONFIG REQUIRED)
  pybind11_add_module(sqrp_python python/sqrp_module.cpp $<TARGET_OBJECTS:sqrp_pic>)
  target_include_directories(sqrp_python PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include)
  set_target_properties(sqrp_python PROPERTIES OUTPUT_NAME sqrp LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/python)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(sqrp_python PRIVATE -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wpedantic)
    if(SQRP_WERROR)
      target_compile_options(sqrp_python PRIVATE -Werror)
    endif()
  endif()
  # Debian's place for modules of every Python 3 version.
  set(SQRP_PYTHON_DIR lib/python3/dist-packages CACHE STRING "Where the Python module is installed, under the prefix")
  install(TARGETS sqrp_python LIBRARY DESTINATION ${SQRP_PYTHON_DIR} COMPONENT development)
endif()
