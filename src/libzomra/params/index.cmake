# Index options, the processing-area and index elements of the project file,
# and what they need of the index formulas and radiometric calibration.
list(APPEND ZOMRA_PARAMS_SOURCES
  IndexParams.cpp
  ../io/ProcessingAreaXml.cpp
  ../io/IndexElementsXml.cpp
  ../ortho/farming/FormulaParser.cpp
  ../ortho/farming/FormulaList.cpp
  ../ortho/farming/BandMapper.cpp
  ../ortho/farming/RadiometricCalibration.cpp
  ../ortho/farming/RangeInfo.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/ProcessingAreaXmlTest.cpp
  io/IndexElementsXmlTest.cpp
  params/IndexParamsTest.cpp)
