# Read by cpack when it runs, so the choice below follows the machine that
# builds the package rather than the one that configured the tree.

# With Debian's dpkg-shlibdeps (package dpkg-dev) and file, the dependencies,
# with their least versions, come from the libraries the programs actually
# load. Without them, the plain names of the Debian 12 libraries they load.
find_program(VELK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VELK_FILE file)
if(VELK_DPKG_SHLIBDEPS AND VELK_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libfmt9, libgcc-s1, libre2-9, libstdc++6")
endif()
