# Every plug-in binary carries the whole panel art, 1x and 2x, compressed;
# together with the code it must stay a download of a few megabytes.
# Run as: cmake -DMAX_BYTES=N "-DBINARIES=a;b" -P CheckBinarySizes.cmake
foreach(binary IN LISTS BINARIES)
  file(SIZE "${binary}" size)
  if(size GREATER MAX_BYTES)
    message(FATAL_ERROR "${binary} is ${size} bytes, over ${MAX_BYTES}")
  endif()
  message(STATUS "${binary}: ${size} bytes")
endforeach()
