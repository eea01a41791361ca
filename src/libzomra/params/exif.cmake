# EXIF of the project's images: the free EXIF and image-list functions, the
# EXIF loading of the inputs, the EXIF loader and geotag file, and the raster
# helpers they read images with (which need the raster library).
list(APPEND ZOMRA_PARAMS_SOURCES
  zomra_exif_functions.cpp
  zomra_inputs_exif.cpp
  zomra_image_geo_io.cpp
  zomra_exif_loader.cpp
  ../common/exif_from_gdal.cpp
  ../common/gdal_multipage.cpp
  ../common/gcp_lookup.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/ExifFunctionsTest.cpp
  params/InputsExifTest.cpp)
