# Flags shared by the project's targets, carried by INTERFACE targets rather
# than repeated target by target.

# Warnings for every target the project compiles.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wconversion -Wshadow>)

# The utility's own code: the warnings, and no exceptions, RTTI or
# thread-safe statics, none of which it needs.
add_library(pid_update_flags INTERFACE)
target_link_libraries(pid_update_flags INTERFACE project_warnings)
target_compile_options(pid_update_flags INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)
if(MINGW)
  # The C runtime's own printf (msvcrt) rather than MinGW's larger copy; and
  # reproducible: no link time in the PE header, no build folder in the binary.
  target_compile_definitions(pid_update_flags INTERFACE __USE_MINGW_ANSI_STDIO=0)
  target_compile_options(pid_update_flags INTERFACE
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
  target_link_options(pid_update_flags INTERFACE -Wl,--no-insert-timestamp)
endif()
