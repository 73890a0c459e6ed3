# 32-bit Windows (Debian: g++-mingw-w64-i686). Windows 8 and later run only
# on processors with SSE2, so the build may use it: chunk ends are found 16
# bytes at a time.
set(mingw_arch i686)
set(CMAKE_CXX_FLAGS_INIT -msse2)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
