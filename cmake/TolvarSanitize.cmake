# TOLVAR_SANITIZE: every target of the project, JUCE's modules included, built
# with AddressSanitizer and UndefinedBehaviorSanitizer, plus libFuzzer's coverage
# instrumentation so that the fuzz targets in tests/fuzz can link the same
# shared code. Needs clang (Debian's clang-14 with libclang-rt-14-dev):
#
#   cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
#       -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTOLVAR_SANITIZE=ON
#
# scripts/sanitize does exactly that, then runs the tests and the fuzzers.

option(TOLVAR_SANITIZE "Build with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets (clang only)" OFF)

if(NOT TOLVAR_SANITIZE)
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOLVAR_SANITIZE needs clang for C and C++ "
        "(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14), not ${CMAKE_CXX_COMPILER_ID}")
endif()

# Any undefined behaviour stops the program, so a test or a fuzz run fails on it
# instead of printing a line nobody reads.
set(_tolvar_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)

# -O1 with line tables: readable stacks and a build a few times faster than -O3.
# JUCE adds -O3 itself for the Release type, so RelWithDebInfo is the type to use.
add_compile_options(${_tolvar_sanitizers}
    -fsanitize=fuzzer-no-link
    -fno-omit-frame-pointer
    -O1 -gline-tables-only)

# The VST3 module is a shared object and its helper loads it, so every program
# shares one runtime: the shared one, found through the rpath.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libclang_rt.asan-x86_64.so
    OUTPUT_VARIABLE _tolvar_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${_tolvar_asan_runtime}")
    message(FATAL_ERROR "No AddressSanitizer runtime for ${CMAKE_CXX_COMPILER} (install libclang-rt-14-dev)")
endif()
get_filename_component(_tolvar_asan_runtime_dir "${_tolvar_asan_runtime}" DIRECTORY)

add_link_options(${_tolvar_sanitizers} -shared-libsan "LINKER:-rpath,${_tolvar_asan_runtime_dir}")

