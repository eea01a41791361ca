# Delimited text tables described by a dialect.
list(APPEND ZOMRA_IO_SOURCES
  ../common/csv_dialect.cpp
  ../common/csv_importer.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/CsvImporterTest.cpp)
