# The shared path-level writer of the binary result files (header only).
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/BinFileTest.cpp)
