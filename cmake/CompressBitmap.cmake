# Compresses one bitmap file into a gzip stream, which the toolkit inflates
# once when the editor first asks for it. Run with SOURCE_DATE_EPOCH=0 so
# the stream's header carries no build time and builds stay reproducible.
# Run as: cmake -DINPUT=a.bmp -DOUTPUT=a.bmp.gz -P CompressBitmap.cmake
file(ARCHIVE_CREATE OUTPUT "${OUTPUT}" PATHS "${INPUT}" FORMAT raw COMPRESSION GZip
     COMPRESSION_LEVEL 9)
