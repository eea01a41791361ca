# The parameter set, the processing options record and the densification
# options it holds.
list(APPEND ZOMRA_PARAMS_SOURCES
  Param.cpp
  ProcessingOptions.cpp
  ../../libdense/DenseParams.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/DenseParamsTest.cpp
  params/OptionFieldsTest.cpp
  params/ParamTest.cpp
  params/ProcessingOptionsTest.cpp)
