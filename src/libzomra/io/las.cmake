# LAS point-cloud files (our own reader and writer).
list(APPEND ZOMRA_IO_SOURCES ../common/zomra_las.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/LasTest.cpp)
