# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, posix-threads variant (the one
# whose C++ run-time has std::thread and std::mutex). Used for Qt and for the tool itself.
# Pass -DPREPARA_WINDOWS_PREFIX=<folder> to name where the Windows Qt and the Firebird headers
# are: a search without it would find the host's Linux libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PREPARA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PREPARA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PREPARA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${PREPARA_MINGW}-windres)
set(CMAKE_AR /usr/bin/${PREPARA_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${PREPARA_MINGW}-ranlib CACHE FILEPATH "")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${PREPARA_MINGW} ${PREPARA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PREPARA_WINDOWS_PREFIX)
