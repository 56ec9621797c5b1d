# Toolchain for the 32-bit Windows build: MinGW-w64 i686 with posix threads
# (std::thread needs them), tests run under Wine. Give the cross-built Qt's
# prefix in CMAKE_PREFIX_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KZM_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KZM_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KZM_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KZM_MINGW}-windres)
set(CMAKE_OBJDUMP ${KZM_MINGW}-objdump)

# Headers and libraries from the MinGW sysroot and the Qt prefix only; build
# tools from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KZM_MINGW} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KZM_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KZM_WINE})
