# toml++ reads the scenario file (d2xx_fake/) and the emulated chips' device
# file (emulator/), compiled here from its headers: its CMake target and
# pkg-config file select its shared library, which is built with exceptions.
# Only its header folder is taken from the build machine, linked into the
# build tree, so that a cross build takes nothing else from the host's
# /usr/include.
find_path(TOMLPLUSPLUS_INCLUDE_DIR toml++/toml.h NO_CMAKE_FIND_ROOT_PATH)
if(NOT TOMLPLUSPLUS_INCLUDE_DIR)
  message(FATAL_ERROR "toml++ is missing: install the Debian package libtomlplusplus-dev "
                      "(scripts/install-packages tests), or configure with -DBUILD_TESTING=OFF")
endif()
set(toml_include ${CMAKE_BINARY_DIR}/toml-include)
file(MAKE_DIRECTORY ${toml_include})
file(CREATE_LINK ${TOMLPLUSPLUS_INCLUDE_DIR}/toml++ ${toml_include}/toml++ SYMBOLIC)
# Its implementation is compiled once per tree, from a file of the build tree
# (so that clang-tidy, which checks the project's own files, never reads it):
# the sources that read TOML see only its declarations, which keeps their
# compiles, and clang-tidy's look at them, short. Parsing from memory, and
# numbers through <charconv>, keep iostreams out of the fake's static Windows
# DLL.
set(toml_implementation ${toml_include}/toml_implementation.cpp)
file(CONFIGURE OUTPUT ${toml_implementation}
  CONTENT "#define TOML_IMPLEMENTATION\n#include <toml++/toml.h>\n")
add_library(tomlplusplus STATIC ${toml_implementation})
target_include_directories(tomlplusplus SYSTEM PUBLIC ${toml_include})
target_compile_definitions(tomlplusplus PUBLIC
  TOML_HEADER_ONLY=0 TOML_FLOAT_CHARCONV=1 TOML_EXCEPTIONS=0)
set_target_properties(tomlplusplus PROPERTIES POSITION_INDEPENDENT_CODE ON)
