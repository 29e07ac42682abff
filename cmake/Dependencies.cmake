# Third-party libraries: the host's packages natively; for Windows the static
# libzip that scripts/bootstrap builds, the mingw zlib, and a header folder
# holding only nlohmann's JSON (never the host's /usr/include).
if(WIN32)
  set(_mingw "${KORVAN_CACHE}/mingw")
  if(NOT EXISTS "${_mingw}/lib/libzip.a")
    message(FATAL_ERROR "static mingw libzip missing under ${_mingw}: run scripts/bootstrap")
  endif()
  add_library(korvan_zlib STATIC IMPORTED)
  set_target_properties(korvan_zlib PROPERTIES IMPORTED_LOCATION /usr/x86_64-w64-mingw32/lib/libz.a)
  add_library(korvan_libzip STATIC IMPORTED)
  set_target_properties(korvan_libzip PROPERTIES
    IMPORTED_LOCATION "${_mingw}/lib/libzip.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_mingw}/include"
    INTERFACE_LINK_LIBRARIES "korvan_zlib;advapi32")
  if(NOT EXISTS "${_mingw}/lib/libdeflate.a")
    message(FATAL_ERROR "static mingw libdeflate missing under ${_mingw}: run scripts/bootstrap")
  endif()
  add_library(korvan_libdeflate STATIC IMPORTED)
  set_target_properties(korvan_libdeflate PROPERTIES
    IMPORTED_LOCATION "${_mingw}/lib/libdeflate.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_mingw}/include")
  add_library(korvan_json INTERFACE)
  target_include_directories(korvan_json SYSTEM INTERFACE "${KORVAN_CACHE}/json-include")
  add_library(korvan_httplib INTERFACE)
  target_include_directories(korvan_httplib SYSTEM INTERFACE "${KORVAN_CACHE}/httplib-include")
  target_link_libraries(korvan_httplib INTERFACE ws2_32 crypt32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  add_library(korvan_libzip ALIAS PkgConfig::LIBZIP)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  add_library(korvan_libdeflate ALIAS PkgConfig::LIBDEFLATE)
  find_package(CURL REQUIRED)
  find_package(nlohmann_json 3.10 REQUIRED)
  add_library(korvan_json INTERFACE)
  target_link_libraries(korvan_json INTERFACE nlohmann_json::nlohmann_json)
  find_package(Threads REQUIRED)
  # Debian ships cpp-httplib split into a header and a shared library (built
  # with TLS); its pkg-config flags carry the matching defines.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(korvan_httplib INTERFACE)
  target_link_libraries(korvan_httplib INTERFACE PkgConfig::HTTPLIB Threads::Threads)
endif()

# GoogleTest from Debian's sources, built with whichever compiler this build uses.
if(KORVAN_TESTS AND NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
