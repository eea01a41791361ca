# Camera rigs of the project inputs (Rig.cpp itself is listed with the inputs).
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/RigTest.cpp)
