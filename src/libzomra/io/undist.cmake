# Undistorted images: the worker reads and writes through the raster
# streamer of this target, so it is compiled here rather than with the
# camera set in zomra_params.
list(APPEND ZOMRA_IO_SOURCES
  ../init/zomra_undist_processing.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/UndistProcessingTest.cpp)
# Table building and resampling are parallel loops over rows, some of them in
# templates of the header: users compile them with OpenMP too.
list(APPEND ZOMRA_IO_PUBLIC_DEPS OpenMP::OpenMP_CXX)
