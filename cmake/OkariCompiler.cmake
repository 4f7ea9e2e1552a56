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

# Instrumented programs link at a fixed address: as position-independent
# executables they carried millions of relocations (mostly sanitizer metadata)
# that the loader applied at every start, most of a short test's CPU time.
if (NOT OKARI_SANITIZER STREQUAL "none")
    add_link_options ("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# Instrumented programs are large (a test program ~170 MB) and lld links them
# in about a third of the default linker's CPU time. Libraries keep the
# default linker: Debian 12's lld cannot mark packed relocations as glibc
# requires (below).
if (NOT OKARI_SANITIZER STREQUAL "none")
    include (CheckLinkerFlag)
    check_linker_flag (CXX -fuse-ld=lld OKARI_HAVE_LLD)
    if (OKARI_HAVE_LLD)
        add_link_options ("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-fuse-ld=lld>")
    endif()
endif()

# The libraries a test loads (plug-ins, drivers) stay position-independent;
# their relative relocations are stored packed, which the loader reads far
# faster than the 1.6 million 24-byte entries a test plug-in had. The same
# addresses are written either way.
if (OKARI_SANITIZER STREQUAL "address")
    add_link_options ("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:LINKER:-z,pack-relative-relocs>")
endif()

# Flags for the project's own targets (not for JUCE's sources).
add_library (okari_flags INTERFACE)
target_compile_options (okari_flags INTERFACE -Wall -Wextra)
target_include_directories (okari_flags INTERFACE "${CMAKE_SOURCE_DIR}")

# okari_unity_build (<target> [<batch size>]): compile the target's sources in
# batches of <batch size> (default OKARI_UNITY_BATCH_SIZE). Most of a file's
# compile time is parsing JUCE's headers, which a batch does once. Names at
# file scope must therefore be unique across the target: a file-local helper
# gets a name no other file of the target uses (or lives in a namespace named
# after its file), and no file pulls a namespace in with a using-directive.
# A file that cannot share a batch sets SKIP_UNITY_BUILD_INCLUSION.
function (okari_unity_build target)
    if (OKARI_UNITY_BUILD)
        set (batchSize ${OKARI_UNITY_BATCH_SIZE})
        if (ARGC GREATER 1)
            set (batchSize ${ARGV1})
        endif()
        set_target_properties (${target} PROPERTIES
            UNITY_BUILD ON
            UNITY_BUILD_MODE BATCH
            UNITY_BUILD_BATCH_SIZE ${batchSize})
    endif()
endfunction()
