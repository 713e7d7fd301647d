# The programs linked to need nothing but the kernel: the C library, the C++
# runtime, fmt and RE2 all linked in, as position-independent executables
# (-static-pie) with the same protections as the package's. This is the build
# of the download for any Linux (scripts/stages/linux-download.sh): a program
# that loads no shared library runs whatever C library a system has, or none.
#
# fmt's compiled part is built here (Debian ships no static archive of it,
# cmake/fmt/fmt_compiled.cpp); RE2 from its static archive, with whatever its pkg-config file names for static linking
# (Debian 13's RE2 is built on Abseil, whose archives come along).

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "VELK_STATIC is for Linux builds")
endif()
if(VELK_SANITIZE OR VELK_BUILD_FUZZERS)
  message(FATAL_ERROR "VELK_STATIC does not go with the sanitizer or fuzzing builds")
endif()
if(VELK_BUILD_BENCHMARKS)
  message(FATAL_ERROR "VELK_STATIC does not go with VELK_BUILD_BENCHMARKS: Debian's Google Benchmark "
                      "is a shared library only, which a static link cannot take")
endif()

add_library(velk_fmt STATIC ${PROJECT_SOURCE_DIR}/cmake/fmt/fmt_compiled.cpp)
target_include_directories(
  velk_fmt SYSTEM PUBLIC $<TARGET_PROPERTY:fmt::fmt-header-only,INTERFACE_INCLUDE_DIRECTORIES>)

# Every library pkg-config names for a static link, as the path of its
# archive: a missing archive is an error here, not a shared library quietly
# taken by the linker. The compiler's own (libatomic, which Debian 13's RE2
# names) are found where the compiler keeps them.
set(velk_re2_archives)
foreach(name IN LISTS RE2_STATIC_LIBRARIES)
  if(name MATCHES "^(pthread|m|rt|dl)$")
    # parts of the C library
    list(APPEND velk_re2_archives -l${name})
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "VELK_ARCHIVE_${name}" var)
  find_library(${var} NAMES lib${name}.a HINTS ${RE2_STATIC_LIBRARY_DIRS})
  if(NOT ${var})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${archive}" AND EXISTS "${archive}")
      set(${var} ${archive} CACHE FILEPATH "Static archive of ${name}" FORCE)
    endif()
  endif()
  if(NOT ${var})
    message(FATAL_ERROR "VELK_STATIC: no static archive lib${name}.a (needed by RE2); "
                        "install the -dev package that has it")
  endif()
  list(APPEND velk_re2_archives ${${var}})
endforeach()
list(REMOVE_DUPLICATES velk_re2_archives)
list(LENGTH velk_re2_archives velk_re2_count)
add_library(velk_re2 INTERFACE)
target_include_directories(velk_re2 SYSTEM INTERFACE ${RE2_STATIC_INCLUDE_DIRS})
target_compile_options(velk_re2 INTERFACE ${RE2_STATIC_CFLAGS_OTHER})
# Abseil's archives refer to one another in no single order: the linker goes
# over the group until nothing is left unresolved.
target_link_libraries(velk_re2 INTERFACE "-Wl,--start-group" ${velk_re2_archives}
                                                "-Wl,--end-group" ${RE2_STATIC_LDFLAGS_OTHER})

# -static-pie keeps the programs position-independent (address space layout
# randomisation), as the package's are; it links the C++ runtime statically.
# It takes the place of the -pie CMake gives position-independent programs:
# given after it, -pie would make them dynamic again.
include(CheckLinkerFlag)
check_linker_flag(CXX "-static-pie" VELK_LD_HAS_STATIC_PIE)
if(NOT VELK_LD_HAS_STATIC_PIE)
  message(FATAL_ERROR "VELK_STATIC: the compiler cannot link with -static-pie")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
message(STATUS "Linking statically: fmt compiled here, RE2 with ${velk_re2_count} archives")
