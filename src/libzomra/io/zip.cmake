# Zip archives on libarchive.
list(APPEND ZOMRA_IO_SOURCES ../common/zip_archive.cpp)
list(APPEND ZOMRA_IO_PRIVATE_DEPS LibArchive::LibArchive)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/ZipArchiveTest.cpp)
