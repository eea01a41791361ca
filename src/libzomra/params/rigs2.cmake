# Rig making: the multi-page exporter, the rig makers, the Tetracam camera
# configuration reader and the rig creator.
qt5_wrap_cpp(ZOMRA_PARAMS_SOURCES zomra_rig_creator.h)
list(APPEND ZOMRA_PARAMS_SOURCES
  TetracamMCAReader.cpp
  MultiPageExporter.cpp
  RigMakers.cpp
  zomra_rig_creator.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/TetracamMCAReaderTest.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/MultiPageExporterTest.cpp
  params/RigMakerTest.cpp
  params/RigCreatorTest.cpp)
