# The camera loader (settling the camera models and rigs of a project's
# inputs) and the merging of camera models between projects. zomra_params
# runs no automatic moc, so the loader's QObject header is passed through moc
# here.
qt5_wrap_cpp(ZOMRA_PARAMS_SOURCES zomra_camera_loader.h)
list(APPEND ZOMRA_PARAMS_SOURCES
  CameraMerge.cpp
  zomra_camera_loader.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/CameraLoaderTest.cpp
  params/CameraMergeTest.cpp)
