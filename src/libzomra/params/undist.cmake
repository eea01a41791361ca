# The calibrated camera set: one image and the set with its counters, look-ups
# and rig membership.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_camera_image.cpp
  ../init/zomra_camera_image_vector.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/CameraImageTest.cpp
  init/CameraImageVectorTest.cpp)
