# The file copier worker and the repair of moved image paths, with the
# image-path rewrite of the step-1 keypoint file that the repair uses (the
# matches file is compiled with matches.cmake). The project copy rewrites mesh
# files and archives, so it is compiled with the file I/O (../io/copy.cmake).
list(APPEND ZOMRA_PARAMS_SOURCES
  FileCopier.cpp
  ImagePathRepair.cpp
  ../feature/FeatureManager.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/FileCopierTest.cpp
  params/ImagePathRepairTest.cpp
  params/ProjectCopyTest.cpp)
