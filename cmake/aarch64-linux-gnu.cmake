# Cross build for Linux on arm64 with Debian's aarch64 cross compilers
# (crossbuild-essential-arm64) and the arm64 builds of the libraries installed
# beside the host's (dpkg --add-architecture arm64; libfmt-dev:arm64 ...).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VELK_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VELK_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELK_CROSS_TRIPLE}-g++)

# The compilers' own C library lives under /usr/aarch64-linux-gnu, the
# multiarch libraries under /usr/lib/aarch64-linux-gnu: both roots are needed.
# Neither lets the host's amd64 libraries in: find_library looks in the
# triplet's directories only.
set(CMAKE_FIND_ROOT_PATH /usr/${VELK_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE ${VELK_CROSS_TRIPLE})

# pkg-config (RE2) reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VELK_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# ctest runs the programs under qemu's user-mode emulator. No -L (sysroot):
# the program loader has to come from the same C library build as libc.so.6,
# and that pair is the arm64 libc6 package's, found at the usual paths.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)

# The Debian package is for arm64, whatever machine builds it.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
