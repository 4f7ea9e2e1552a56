# Cross build for 64-bit Windows with MinGW-w64 (the posix thread flavour, for
# std::thread and std::mutex). Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake
#
# Everything is linked statically: a library built with the posix flavour
# otherwise imports libwinpthread-1.dll and the GCC runtime DLLs, which a host
# loading it from its own folder (regsvr32, a DAW) does not find.

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (OKARI_MINGW_TRIPLET x86_64-w64-mingw32)

set (CMAKE_C_COMPILER ${OKARI_MINGW_TRIPLET}-gcc-posix)
set (CMAKE_CXX_COMPILER ${OKARI_MINGW_TRIPLET}-g++-posix)
set (CMAKE_RC_COMPILER ${OKARI_MINGW_TRIPLET}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${OKARI_MINGW_TRIPLET})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set (CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set (CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set (CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine on this machine.
find_program (OKARI_WINE_PROGRAM NAMES wine64 wine)
if (OKARI_WINE_PROGRAM)
    set (CMAKE_CROSSCOMPILING_EMULATOR "${OKARI_WINE_PROGRAM}")
endif()
