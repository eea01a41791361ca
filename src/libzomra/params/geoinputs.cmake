# Geotags, control points and marks, user objects, coordinate-system
# operations and merging of the project inputs.
list(APPEND ZOMRA_PARAMS_SOURCES
  zomra_inputs_geo.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/InputsGeoTest.cpp)
