# Cross-build for Windows with MinGW-w64; included by the toolchain file of
# each processor, which sets mingw_arch first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${mingw_arch})
# The compilers with POSIX threads (Debian: the -posix variants), so that
# std::thread is there; winpthreads is linked in statically.
set(CMAKE_C_COMPILER ${mingw_arch}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_arch}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_arch}-w64-mingw32-windres)
# zlib from Debian's libz-mingw-w64-dev there; zstd, lz4, libdeflate,
# liblzma and libbz2 built from Debian's sources by release/windows_libraries.sh into
# SQLMEND_WINDOWS_LIBRARIES/<processor>.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_arch}-w64-mingw32)
if(SQLMEND_WINDOWS_LIBRARIES)
  list(APPEND CMAKE_FIND_ROOT_PATH ${SQLMEND_WINDOWS_LIBRARIES}/${mingw_arch})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The executable runs on its own: no MinGW runtime DLLs beside it.
# No link time stamp in the executable, so that a build gives the same bytes
# every time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
