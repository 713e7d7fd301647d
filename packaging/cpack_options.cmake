# Read by cpack when it runs, so the choice below follows the machine that
# builds the package rather than the one that configured the tree.

# The dependencies, with their least versions, come from the libraries the
# programs actually load on the release that built them, as Debian's
# dpkg-shlibdeps (package dpkg-dev) and file find them: a list written here
# would hold one release's library names, which the next release renames.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(VELK_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(VELK_FILE file)
  if(NOT VELK_DPKG_SHLIBDEPS OR NOT VELK_FILE)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps and file "
                        "(apt install dpkg-dev file) to find its dependencies")
  endif()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
