# Dependencies of the Windows cross build. Debian ships no mingw builds of fmt
# or RE2: fmt's compiled part is built here from the host's headers
# (cmake/fmt/fmt_compiled.cpp), through a directory that holds nothing but a
# link to them, so the rest of the host's /usr/include never enters the cross
# build.
set(VELK_FMT_HEADERS /usr/include/fmt CACHE PATH "fmt's header directory")
set(velk_fmt_include ${PROJECT_BINARY_DIR}/fmt-include)
file(MAKE_DIRECTORY ${velk_fmt_include})
file(CREATE_LINK ${VELK_FMT_HEADERS} ${velk_fmt_include}/fmt SYMBOLIC)
add_library(velk_fmt STATIC ${PROJECT_SOURCE_DIR}/cmake/fmt/fmt_compiled.cpp)
target_include_directories(velk_fmt SYSTEM PUBLIC ${velk_fmt_include})
add_library(fmt::fmt ALIAS velk_fmt)

# RE2 is cross-built from Debian's source package into the build tree by
# cmake/build-mingw-re2.sh, which the Windows stage runs before configuring.
set(VELK_RE2_ROOT ${PROJECT_BINARY_DIR}/re2/prefix CACHE PATH "Prefix of the mingw build of RE2")
find_package(re2 CONFIG PATHS ${VELK_RE2_ROOT} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT re2_FOUND)
  message(FATAL_ERROR "No mingw build of RE2 in ${VELK_RE2_ROOT}: run "
                      "cmake/build-mingw-re2.sh ${PROJECT_BINARY_DIR} first, or set VELK_RE2_ROOT")
endif()
