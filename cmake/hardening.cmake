# The protections every Debian package gets from
#   DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags
# for release-type builds on Linux: the programs run as root on ports. The
# list is kept here rather than asked of dpkg-buildflags at configure time, so
# that a plain build on a machine without dpkg-dev (or another distribution)
# gets the same programs; scripts/stages/package.sh compares it with what the
# building machine's dpkg-buildflags gives and checks the packaged programs
# with hardening-check. It is the set of dpkg 1.22: Debian 12's dpkg 1.21
# does not yet give stack-clash or control-flow protection, which its
# compiler supports.
#
# Debug builds stay as they are (_FORTIFY_SOURCE needs optimisation), as do
# the sanitizer and fuzzing builds, whose instrumentation is the protection
# there, and Windows builds, which get their own from mingw.

option(VELK_HARDENING "Build release-type builds on Linux with Debian's hardening flags" ON)

set(VELK_HARDENING_ACTIVE OFF)
if(VELK_HARDENING
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND NOT VELK_SANITIZE
   AND NOT VELK_BUILD_FUZZERS)
  set(VELK_HARDENING_ACTIVE ON)
endif()

if(VELK_HARDENING_ACTIVE)
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  include(CheckLinkerFlag)
  include(CheckPIESupported)

  # stackprotectorstrong, format, and stack clash. -Werror=format-security
  # holds whatever VELK_WERROR says: Debian builds fail on it too.
  # Each entry is tried as one: -Werror=format-security means nothing
  # without -Wformat.
  set(velk_hardening_compile -fstack-protector-strong "-Wformat -Werror=format-security"
                             -fstack-clash-protection)
  # Control-flow protection has one name per architecture: Intel's CET on
  # x86, pointer authentication and branch targets on arm64.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
    list(APPEND velk_hardening_compile -fcf-protection)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    list(APPEND velk_hardening_compile -mbranch-protection=standard)
  endif()

  set(velk_hardening_flags)
  foreach(flag IN LISTS velk_hardening_compile)
    string(MAKE_C_IDENTIFIER "VELK_CXX_HAS${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      separate_arguments(words UNIX_COMMAND "${flag}")
      list(APPEND velk_hardening_flags ${words})
    endif()
  endforeach()

  # fortify. A compiler that sets _FORTIFY_SOURCE itself (some distributions'
  # do) keeps its own level: defining it again would be a redefinition
  # warning, an error under VELK_WERROR.
  set(CMAKE_REQUIRED_FLAGS "-O2")
  check_cxx_source_compiles(
    "#include <cstdio>
     #ifdef _FORTIFY_SOURCE
     #error already set
     #endif
     int main() { return 0; }"
    VELK_CXX_FORTIFY_UNSET)
  unset(CMAKE_REQUIRED_FLAGS)
  if(VELK_CXX_FORTIFY_UNSET)
    list(APPEND velk_hardening_flags -D_FORTIFY_SOURCE=2)
  endif()

  # relro and bindnow.
  set(velk_hardening_link)
  check_linker_flag(CXX "LINKER:-z,relro" VELK_LD_HAS_RELRO)
  check_linker_flag(CXX "LINKER:-z,now" VELK_LD_HAS_NOW)
  if(VELK_LD_HAS_RELRO)
    list(APPEND velk_hardening_link "LINKER:-z,relro")
  endif()
  if(VELK_LD_HAS_NOW)
    list(APPEND velk_hardening_link "LINKER:-z,now")
  endif()

  # pie: Debian's compilers make position-independent executables by
  # default; others are asked to.
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  set(release_configs "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${release_configs}:${velk_hardening_flags}>")
  add_link_options("$<${release_configs}:${velk_hardening_link}>")
  message(STATUS "Hardening for release-type builds: ${velk_hardening_flags};"
                 " link: ${velk_hardening_link}")
endif()
