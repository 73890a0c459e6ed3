# Cross-build for Linux on another processor with Debian's cross compilers;
# included by the toolchain file of each processor, which sets linux_arch
# (the GNU triplet's first part), multiarch (Debian's name for the
# processor's library folder) and qemu_arch first. Libraries come from
# Debian's packages for that processor (multiarch: libzstd-dev:arm64, ...). Programs are linked
# statically: they run on any distribution of their processor, and here under
# qemu-user without the target's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${linux_arch})
set(CMAKE_C_COMPILER ${linux_arch}-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${linux_arch}-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})
# The cross compiler's own folder, and the system's: /usr/lib/${multiarch}
# holds the processor's libraries, /usr/include their headers.
set(CMAKE_FIND_ROOT_PATH /usr/${linux_arch}-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static-pie)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu_arch})
