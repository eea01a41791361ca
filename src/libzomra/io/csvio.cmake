# GDAL raster probe, geotag files and image-mark files (delimited text).
# The multi-page TIFF helpers and the GCP lookups they share with the project
# inputs are compiled into zomra_params (see ../params/exif.cmake).
list(APPEND ZOMRA_IO_SOURCES
  ../common/gdal_valid_file.cpp
  ../common/zomra_geo_importer.cpp
  ../common/image_marker_csv.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  common/MultipageTest.cpp
  common/GeoImporterTest.cpp
  common/ImageMarksTest.cpp)
