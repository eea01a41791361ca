# Geotag statistics of the camera set, the gyro-rate camera filter with the
# GPS camera distances, and the multi-band camera image-set helpers.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_camera_geotag_stats.cpp
  ../init/zomra_camera_filter.cpp
  ../common/zomra_sequoia_images.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  common/SequoiaTest.cpp
  init/GeotagStatsTest.cpp
  init/CameraFilterTest.cpp)
