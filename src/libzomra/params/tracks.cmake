# Image observations, point tracks, the tracks file and the track statistics
# (compiled here until the coordinate code has a target of its own).
list(APPEND ZOMRA_PARAMS_SOURCES
  ../coord/zomra_point_track_control.cpp
  ../coord/zomra_point_track_vector_control.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  coord/TracksTest.cpp)
