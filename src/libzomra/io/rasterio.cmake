# Raster workspace, GDAL file naming and raster streamer with pixel I/O, PLY
# and XYZ point files.
list(APPEND ZOMRA_IO_SOURCES
  Workspace.cpp
  GdalFiles.cpp
  GDALStreamer.cpp
  PlyFile.cpp
  XyzFile.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  io/WorkspaceTest.cpp
  io/GdalFilesTest.cpp
  io/GDALStreamerTest.cpp
  io/PlyFileTest.cpp
  io/XyzFileTest.cpp)
# Workspaces are stored in Boost binary archives (the archive classes live in
# the serialization library). The target is created after the fragments.
find_package(Boost REQUIRED COMPONENTS serialization)
list(APPEND ZOMRA_IO_PUBLIC_DEPS Boost::serialization)
