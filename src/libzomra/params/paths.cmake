# The project paths: the results tree, its file names and presence checks.
list(APPEND ZOMRA_PARAMS_SOURCES
  zomra_param_paths.cpp
  zomra_param_paths_outputs.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/ParamPathsTest.cpp)
