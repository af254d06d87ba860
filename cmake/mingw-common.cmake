# Shared by the two MinGW-w64 toolchains. The posix thread model gives the
# C++ runtime its threads; everything is linked statically so that Wine needs
# no MinGW DLLs at run time.
set(CMAKE_C_COMPILER ${KESTRAPOD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRAPOD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRAPOD_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KESTRAPOD_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
