# Making and removing the step directories, the step file lists, the dense
# results found on disk and the result checks.
list(APPEND ZOMRA_PARAMS_SOURCES
  zomra_param_dirs.cpp
  zomra_result_files.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/ParamDirsTest.cpp
  params/ResultFilesTest.cpp)
