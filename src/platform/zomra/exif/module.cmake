# Image metadata (EXIF and XMP) and the rules relating it to camera models.
list(APPEND PLATFORM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Exif.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Cexiv2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Radiometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sequoia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiffPages.cpp)
list(APPEND PLATFORM_MODEL_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../../tests/ExifTest.cpp)
