# Warnings, sanitizers and floating-point settings shared by every target.
add_library(tesvaro_options INTERFACE)
target_compile_options(tesvaro_options INTERFACE -Wall -Wextra)
if(TESVARO_WERROR)
  target_compile_options(tesvaro_options INTERFACE -Werror)
endif()

# 32-bit x86 must use SSE for floats: x87 excess precision changes results
# and the flush-to-zero guard works on the SSE control register only.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_compile_options(tesvaro_options INTERFACE -msse2 -mfpmath=sse)
endif()

if(NOT TESVARO_SANITIZE STREQUAL "")
  target_compile_options(tesvaro_options INTERFACE
    -fsanitize=${TESVARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tesvaro_options INTERFACE -fsanitize=${TESVARO_SANITIZE})
endif()
