# The project file reader and writer, and the checks after loading.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../io/ProjectFile.cpp
  ParamChecks.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/ProjectFileTest.cpp
  params/ParamChecksTest.cpp)
