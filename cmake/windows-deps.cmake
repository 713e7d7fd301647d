# Dependencies of the Windows cross build. Debian ships no mingw builds of fmt
# or RE2: fmt is used header-only from the host's headers, through a directory
# that holds nothing but a link to them, so the rest of the host's /usr/include
# never enters the cross build. RE2 is not used on Windows.
set(VELK_FMT_HEADERS /usr/include/fmt CACHE PATH "fmt's header directory")
set(velk_fmt_include ${PROJECT_BINARY_DIR}/fmt-include)
file(MAKE_DIRECTORY ${velk_fmt_include})
file(CREATE_LINK ${VELK_FMT_HEADERS} ${velk_fmt_include}/fmt SYMBOLIC)
add_library(velk_fmt INTERFACE)
target_include_directories(velk_fmt SYSTEM INTERFACE ${velk_fmt_include})
target_compile_definitions(velk_fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS velk_fmt)
