# The Windows executable's version resource and application manifest, both
# made from the project's one version number. Included by pid_update's
# CMakeLists.txt for Windows builds; windres compiles the .rc (CMake's RC
# language, CMAKE_RC_COMPILER from the toolchain file).
enable_language(RC)

set(PID_UPDATE_AUTHORS "The pid_update authors")
# The same line as in LICENSE.
set(PID_UPDATE_COPYRIGHT "Copyright (c) 2026 ${PID_UPDATE_AUTHORS}")

set(PID_UPDATE_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/pid_update.manifest)
configure_file(${PROJECT_SOURCE_DIR}/packaging/pid_update.manifest.in ${PID_UPDATE_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/pid_update.rc.in
  ${CMAKE_CURRENT_BINARY_DIR}/pid_update.rc @ONLY)

target_sources(pid_update PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pid_update.rc)
# windres reads the manifest by name, which CMake's dependency scan misses.
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/pid_update.rc
  PROPERTIES OBJECT_DEPENDS ${PID_UPDATE_MANIFEST})
