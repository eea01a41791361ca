# The camera set file (read and write of the calibrated camera set) and the
# rewrite of its image paths by the image path repair.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_camera_image_vector_io.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/CameraSetFileTest.cpp
  params/CameraPathRepairTest.cpp)
