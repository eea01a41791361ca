# Initial-processing options and the camera processing options inside them.
list(APPEND ZOMRA_PARAMS_SOURCES
  CameraProcessingOptions.cpp
  InitialParams.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/CameraProcessingOptionsTest.cpp
  params/InitialParamsTest.cpp)
