# Reproducible outputs: the same commit gives the same executables on any
# machine, so a publisher can rebuild a stub and compare it byte for byte.
#  - No build folder or machine path inside a binary: source and build
#    folders are mapped away in every path the compiler writes (__FILE__,
#    debug information) of the builds we ship (Debug keeps real paths for
#    debuggers).
#  - The PE header's link time: SOURCE_DATE_EPOCH when the build's
#    environment sets it, else the time of the commit being built (mingw ld
#    reads SOURCE_DATE_EPOCH; otherwise it would stamp the current time).
set(_korvan_release_only "$<NOT:$<CONFIG:Debug>>")
add_compile_options("$<${_korvan_release_only}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>"
                    "$<${_korvan_release_only}:-ffile-prefix-map=${PROJECT_BINARY_DIR}/=>")

if(WIN32)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(KORVAN_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  else()
    find_package(Git QUIET)
    set(KORVAN_SOURCE_DATE_EPOCH "")
    if(GIT_FOUND)
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct
                      OUTPUT_VARIABLE KORVAN_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      # A new commit configures again, so the time follows it.
      execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --absolute-git-dir
                      OUTPUT_VARIABLE _korvan_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(_korvan_ref HEAD logs/HEAD)
        if(_korvan_git_dir AND EXISTS "${_korvan_git_dir}/${_korvan_ref}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_korvan_git_dir}/${_korvan_ref}")
        endif()
      endforeach()
    endif()
    if(NOT KORVAN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
      # No commit to take it from (a tarball): a fixed time rather than now.
      set(KORVAN_SOURCE_DATE_EPOCH 0)
    endif()
  endif()
  if(NOT KORVAN_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a count of seconds, not '${KORVAN_SOURCE_DATE_EPOCH}'")
  endif()
  foreach(_korvan_lang C CXX)
    set(CMAKE_${_korvan_lang}_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;SOURCE_DATE_EPOCH=${KORVAN_SOURCE_DATE_EPOCH}")
  endforeach()
endif()
