# The file copier worker, the repair of moved image paths and the project
# copy, with the image-path rewrite of the step-1 keypoint file that the
# repair uses (the matches file is compiled with matches.cmake).
list(APPEND ZOMRA_PARAMS_SOURCES
  FileCopier.cpp
  ImagePathRepair.cpp
  ProjectCopy.cpp
  ../feature/FeatureManager.cpp)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES
  params/FileCopierTest.cpp
  params/ImagePathRepairTest.cpp
  params/ProjectCopyTest.cpp)
