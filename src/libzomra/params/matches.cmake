# The match set of step 1 and its matches file, and the raw tracks with their
# file. Compiled here rather than in zomra_io because the repair of moved
# image paths (this target) rewrites the matches file.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../init/zomra_matchset.cpp
  ../init/zomra_point_track_struct.cpp
  ../io/match_set_io.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  init/RawTracksTest.cpp
  io/MatchSetIoTest.cpp)
