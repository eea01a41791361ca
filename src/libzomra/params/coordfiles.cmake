# Conversion of user objects and tracks between output systems, the k-means
# clustering of image positions, and the single-track triangulation and
# projection-error evaluation that the control-point statistics use.
list(APPEND ZOMRA_PARAMS_SOURCES
  ../coord/zomra_coord_conversion.cpp
  ../init/zomra_initial_processing.cpp
  ../init/zomra_bundle.cpp
  ../common/zomra_image_km_clustering.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  coord/ControlPointVectorTest.cpp
  coord/ControlPointStatsTest.cpp
  coord/CoordConversionTest.cpp
  common/ImageKMClusteringTest.cpp)
