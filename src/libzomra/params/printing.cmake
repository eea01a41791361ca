# The parameter block that processing logs start with.
list(APPEND ZOMRA_PARAMS_SOURCES
  ParamPrinter.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/ParamPrinterTest.cpp)
