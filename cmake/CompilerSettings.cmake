# Warnings, sanitizers and floating-point settings shared by every target.
add_library(tesvaro_options INTERFACE)
target_compile_options(tesvaro_options INTERFACE -Wall -Wextra)
if(TESVARO_WERROR)
  target_compile_options(tesvaro_options INTERFACE -Werror)
endif()
if(TESVARO_TEST_EXTRA_PARAMETER)
  target_compile_definitions(tesvaro_options INTERFACE TESVARO_TEST_EXTRA_PARAMETER)
endif()

# A render must give the same bits on every CPU: no multiply-add is ever
# fused, whichever instructions a target attribute allows.
target_compile_options(tesvaro_options INTERFACE -ffp-contract=off)

# GCC assumes a 32-byte aligned stack for AVX spills on Windows, which
# Windows does not give; the assembler then emits unaligned moves instead.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tesvaro_options INTERFACE -Wa,-muse-unaligned-vector-move)
endif()

# 32-bit x86 must use SSE for floats: x87 excess precision changes results
# and the flush-to-zero guard works on the SSE control register only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(tesvaro_options INTERFACE -msse2 -mfpmath=sse)
endif()

if(TESVARO_LIBFUZZER)
  # Host and plug-in each define the same interface types, which
  # -fsanitize=function would flag on every call between them. Both sides
  # share one ASan runtime, so the plug-in can be loaded with dlopen.
  target_compile_options(tesvaro_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
    -fno-sanitize-recover=all -fno-omit-frame-pointer
    # clang takes the AVX2 version of a multiversioned function for unused.
    -Wno-unused-function)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                  OUTPUT_VARIABLE tesvaro_asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(tesvaro_asan_dir "${tesvaro_asan_runtime}" DIRECTORY)
  target_link_options(tesvaro_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize=function -shared-libasan
    -Wl,-rpath,${tesvaro_asan_dir})
elseif(NOT TESVARO_SANITIZE STREQUAL "")
  target_compile_options(tesvaro_options INTERFACE
    -fsanitize=${TESVARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tesvaro_options INTERFACE -fsanitize=${TESVARO_SANITIZE})
endif()
