# Polygon readers of vector files (OGR).
list(APPEND ZOMRA_IO_SOURCES ../common/zomra_geom_io_shp.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/ShpReaderTest.cpp)
