# Cross-builds the Windows x86-64 program with Debian's mingw-w64 compilers.
# The posix-threads variant of the compiler is used because its runtime
# carries the C++ thread, mutex and once primitives; everything (libgcc,
# libstdc++, winpthread) is linked statically so the executable needs no DLL
# beyond those that ship with Windows.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win -j2

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZANDREL_MINGW_TRIPLET x86_64-w64-mingw32)

find_program(ZANDREL_MINGW_CXX NAMES ${ZANDREL_MINGW_TRIPLET}-g++-posix ${ZANDREL_MINGW_TRIPLET}-g++ REQUIRED)
find_program(ZANDREL_MINGW_CC NAMES ${ZANDREL_MINGW_TRIPLET}-gcc-posix ${ZANDREL_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ZANDREL_MINGW_CXX})
if(ZANDREL_MINGW_CC)
  set(CMAKE_C_COMPILER ${ZANDREL_MINGW_CC})
endif()
set(CMAKE_RC_COMPILER ${ZANDREL_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw-w64 sysroot only; programs (code
# generators, wine) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ZANDREL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# RapidJSON is header-only and architecture-neutral, so the build machine's
# copy serves. Adding /usr/include itself would let glibc's headers shadow
# the Windows ones, so a folder in the build tree holds a link to rapidjson/
# and nothing else.
if(NOT CMAKE_IN_TRY_COMPILE AND NOT RAPIDJSON_INCLUDE_DIR AND EXISTS /usr/include/rapidjson/reader.h)
  set(ZANDREL_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${ZANDREL_HOST_HEADERS})
  file(CREATE_LINK /usr/include/rapidjson ${ZANDREL_HOST_HEADERS}/rapidjson COPY_ON_ERROR SYMBOLIC)
  set(RAPIDJSON_INCLUDE_DIR ${ZANDREL_HOST_HEADERS} CACHE PATH "Folder that holds rapidjson/")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Run cross-built programs (try_run, tests) under wine when it is there.
find_program(ZANDREL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZANDREL_WINE)
  find_program(ZANDREL_WINE NAMES wine64 wine)
endif()
if(ZANDREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZANDREL_WINE})
endif()
