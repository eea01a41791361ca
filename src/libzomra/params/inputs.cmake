# The project inputs, their rigs, and the coordinate converter they are built
# on (compiled here until the coordinate code has a target of its own).
list(APPEND ZOMRA_PARAMS_SOURCES
  Rig.cpp
  zomra_inputs.cpp
  zomra_inputs_groups.cpp
  zomra_inputs_rigs.cpp
  ../init/rig_image_sampling.cpp
  ../coord/ProcCoordConverter.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/InputsTest.cpp
  params/InputsGroupsTest.cpp
  params/InputsRigsTest.cpp
  init/RigSamplingTest.cpp
  coord/ProcCoordConverterTest.cpp)
