# Point-cloud files by extension, the vector geometry writer (OGR) and the
# DXF/DGN templates it hands to the CAD drivers.
list(APPEND ZOMRA_IO_SOURCES
  ../common/zomra_vector_templates.cpp
  ../common/zomra_pcl_streamer.cpp
  ../common/zomra_linestrips_writer.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  common/PointCloudFilesTest.cpp
  common/VectorWriterTest.cpp)
