# The calibrated camera set (the part the undistorted images need so far).
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_camera_image.cpp
  ../init/zomra_camera_image_vector.cpp)
