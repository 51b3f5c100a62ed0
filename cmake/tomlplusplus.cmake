# toml++ reads the scenario file (d2xx_fake/) and the emulated chips' device
# file (emulator/), header-only: its CMake target and pkg-config file select
# its shared library, which is built with exceptions. Only its header folder
# is taken from the build machine, linked into the build tree, so that a
# cross build takes nothing else from the host's /usr/include.
find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h NO_CMAKE_FIND_ROOT_PATH)
if(NOT TOMLPLUSPLUS_INCLUDE_DIR)
  message(FATAL_ERROR "toml++ is missing: install the Debian package libtomlplusplus-dev "
                      "(scripts/install-packages tests), or configure with -DBUILD_TESTING=OFF")
endif()
set(toml_include ${CMAKE_BINARY_DIR}/toml-include)
file(MAKE_DIRECTORY ${toml_include})
file(CREATE_LINK ${TOMLPLUSPLUS_INCLUDE_DIR}/toml++ ${toml_include}/toml++ SYMBOLIC)
add_library(tomlplusplus_headers INTERFACE)
target_include_directories(tomlplusplus_headers SYSTEM INTERFACE ${toml_include})
# Parsing from memory, and numbers through <charconv>, keep iostreams out of
# the fake's static Windows DLL.
target_compile_definitions(tomlplusplus_headers INTERFACE
  TOML_HEADER_ONLY=1 TOML_FLOAT_CHARCONV=1 TOML_EXCEPTIONS=0)
