# Zip archives on libarchive.
list(APPEND ZOMRA_IO_SOURCES ../common/zip_archive.cpp)
list(APPEND ZOMRA_IO_PRIVATE_DEPS LibArchive::LibArchive)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/ZipArchiveTest.cpp)
# The tests build hostile archives with libarchive itself.
function(_zip_link_tests)
  if(TARGET zomra_tests)
    target_link_libraries(zomra_tests PRIVATE LibArchive::LibArchive)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _zip_link_tests)
