# Compiler set-up shared by every target: ccache, sanitizers.

find_program (OKARI_CCACHE ccache)
if (OKARI_CCACHE)
    set (CMAKE_C_COMPILER_LAUNCHER "${OKARI_CCACHE}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${OKARI_CCACHE}")
endif()

if (OKARI_SANITIZER STREQUAL "address")
    # Without vptr: a hosted plug-in's classes come from its own library, whose
    # type information the check cannot match, so it fires inside JUCE's VST3
    # host on every plug-in and, with recovery off, stops the process.
    add_compile_options (-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined -fno-sanitize=vptr)
elseif (OKARI_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT OKARI_SANITIZER STREQUAL "none")
    message (FATAL_ERROR "OKARI_SANITIZER must be none, address or thread")
endif()

# Flags for the project's own targets (not for JUCE's sources).
add_library (okari_flags INTERFACE)
target_compile_options (okari_flags INTERFACE -Wall -Wextra)
target_include_directories (okari_flags INTERFACE "${CMAKE_SOURCE_DIR}")
