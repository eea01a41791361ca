# Polygon readers of vector files (OGR).
list(APPEND ZOMRA_IO_SOURCES ../common/zomra_geom_io_shp.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/ShpReaderTest.cpp)
# The tests write their shapefiles with OGR itself.
function(_shp_link_tests)
  if(TARGET zomra_tests)
    target_link_libraries(zomra_tests PRIVATE GDAL::GDAL)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _shp_link_tests)
