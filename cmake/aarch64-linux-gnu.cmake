# Cross build for 64-bit Arm Linux with Debian's cross compiler and the arm64
# multiarch libraries; tests run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /)
# Without this pkg-config finds the build machine's OpenSSL, re2 and the rest.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
# The start files (crt1.o, crti.o, crtn.o) from the same glibc as libc.a, the
# arm64 multiarch one, not from the cross toolchain's own copy of glibc: one
# C library per program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/")
