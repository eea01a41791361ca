# The camera set loader (building the calibrated camera set from the project
# inputs, rig instances included) and the keypoint set it asks for keypoint
# counts.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/camera_image_vector_loader.cpp
  ../feature/zomra_feature_set.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/CameraLoaderFromInputsTest.cpp)
