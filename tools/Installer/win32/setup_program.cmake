# The installer stub: the window code as a library (the Windows tests use it
# too), the resources with the built page, and the DLL-planting defence.

add_library(korvan_window STATIC win32/classic_window.cpp win32/main_window.cpp
                                 win32/window_proc.cpp)
target_link_libraries(korvan_window PUBLIC korvan_installer comctl32)

# The page, built into one HTML file (kept for the tests and the size report)
# and compiled in packed, as RCDATA KORVAN_PAGE_RESOURCE (core/webview/page_resource.h,
# core/webview/packed_page.h): deflated, it takes two thirds of the room.
find_program(KORVAN_NODE node REQUIRED)
set(_page ${CMAKE_CURRENT_BINARY_DIR}/installer-page.html)
set(_packed ${CMAKE_CURRENT_BINARY_DIR}/installer-page.packed)
file(GLOB _page_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.html
     ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.js ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.css
     ${CMAKE_CURRENT_SOURCE_DIR}/ui/img/*)
add_custom_command(OUTPUT ${_page} ${_packed}
  COMMAND ${KORVAN_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/ui/build.mjs ${_page} ${_packed}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/build.mjs ${_page_sources} ${PROJECT_SOURCE_DIR}/package-lock.json
  COMMENT "Building the installer page" VERBATIM)
add_custom_target(korvan_page DEPENDS ${_page} ${_packed})

set(KORVAN_ICON ${CMAKE_CURRENT_SOURCE_DIR}/res/korvan.ico)
set(KORVAN_PAGE ${_packed})
set(KORVAN_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/res/installer.manifest)
set(_rc ${CMAKE_CURRENT_BINARY_DIR}/installer.rc)
configure_file(res/installer.rc.in ${_rc} @ONLY)
set_source_files_properties(${_rc} PROPERTIES
  OBJECT_DEPENDS "${_packed};${KORVAN_ICON};${KORVAN_MANIFEST}")

# Delay-import libraries for the DLLs that are not KnownDLLs. Their directory
# comes first in KorvanSetup's library path, so -lwinhttp, -lcomctl32 and -lbcrypt find
# these instead of the ordinary import libraries: the loader then binds them
# on first call, after restrictDllSearch, never at start from our own folder.
string(REPLACE windres dlltool KORVAN_DLLTOOL ${CMAKE_RC_COMPILER})
set(_delay_dir ${CMAKE_CURRENT_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${_delay_dir})
set(_delay_libs)
foreach(dll bcrypt comctl32 winhttp)
  set(_def ${CMAKE_CURRENT_SOURCE_DIR}/win32/delayload/${dll}.def)
  # Run inside the folder: dlltool names its symbols after the output path.
  add_custom_command(OUTPUT ${_delay_dir}/lib${dll}.a
    COMMAND ${KORVAN_DLLTOOL} --input-def ${_def} --dllname ${dll}.dll
            --output-delaylib lib${dll}.a
    WORKING_DIRECTORY ${_delay_dir} DEPENDS ${_def} VERBATIM)
  list(APPEND _delay_libs ${_delay_dir}/lib${dll}.a)
endforeach()
add_custom_target(korvan_delayload DEPENDS ${_delay_libs})

function(korvan_setup_program name dll_search)
  add_executable(${name} WIN32 win32/main.cpp ${dll_search} ${_rc})
  add_dependencies(${name} korvan_page)
  target_link_libraries(${name} PRIVATE korvan_window)
  target_link_options(${name} PRIVATE -municode)
endfunction()

korvan_setup_program(KorvanSetup win32/dll_search.cpp)
add_dependencies(KorvanSetup korvan_delayload)
# Named relative to the build folder, where the link runs: ld orders import
# sections by their library's path, and an absolute one would sort before or
# after the system's (/usr/...) depending on where the tree was built.
file(RELATIVE_PATH _delay_dir_relative ${CMAKE_BINARY_DIR} ${_delay_dir})
target_link_options(KorvanSetup PRIVATE -L${_delay_dir_relative})

if(KORVAN_TESTS)
  # Without the defence, for the test that shows planted DLLs would load.
  korvan_setup_program(KorvanSetupUnguarded win32/dll_search_unguarded.cpp)
endif()

# Size of the stub. Our own code is built for size: the time of an install
# goes to inflating and checking (libdeflate and zlib, which keep their speed
# flags), to the network and to the disk, not to the loops around them.
# Unreferenced functions of every library are dropped at link time.
foreach(lib korvan_core korvan_installer korvan_window)
  target_compile_options(${lib} PRIVATE $<$<CONFIG:Release>:-Os>)
endforeach()
foreach(lib korvan_core korvan_installer korvan_window)
  target_compile_options(${lib} PRIVATE -ffunction-sections -fdata-sections)
endforeach()
foreach(program KorvanSetup KorvanSetupUnguarded)
  if(TARGET ${program})
    target_sources(${program} PRIVATE win32/terminate.cpp)
    target_link_options(${program} PRIVATE -Wl,--gc-sections)
  endif()
endforeach()
