# 32-bit x86 Linux (Debian: g++-i686-linux-gnu; qemu-user to run it here).
set(linux_arch i686)
set(multiarch i386-linux-gnu)
set(qemu_arch i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
