# DSM and orthomosaic options, with the resolution, region and palette types
# they and the index options share.
list(APPEND ZOMRA_PARAMS_SOURCES
  OrthoParams.cpp
  OrthoResolution.cpp
  OrthoRegion.cpp
  ColorMap.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/OrthoParamsTest.cpp)
