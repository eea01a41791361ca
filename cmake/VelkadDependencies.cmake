# Outside libraries found once for the whole tree. Targets that need a heavy
# dependency name it PRIVATE so it stays out of widely included headers.
find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Xml DBus Network Test)
find_package(LibXml2 REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GDAL REQUIRED)
find_package(PROJ REQUIRED CONFIG)
# Header-only geometry (2D Delaunay triangulation); used in .cpp files only.
find_package(CGAL REQUIRED CONFIG)
# Parallel loops; targets that use them link OpenMP::OpenMP_CXX privately.
find_package(OpenMP REQUIRED COMPONENTS CXX)
# Archives (zip); used in .cpp files only.
find_package(LibArchive REQUIRED)
find_package(mstch REQUIRED CONFIG)
# Non-linear least squares and its dual numbers (automatic derivatives); used
# in .cpp files only, linked PRIVATE by the targets that need it.
find_package(Ceres REQUIRED)
# Sparse Cholesky (SuiteSparse CHOLMOD) of the lattice bundle adjustment;
# used in .cpp files only.
if(NOT TARGET velkad_cholmod)
  find_path(CHOLMOD_INCLUDE_DIR suitesparse/cholmod.h REQUIRED)
  find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
  add_library(velkad_cholmod INTERFACE IMPORTED)
  set_target_properties(velkad_cholmod PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CHOLMOD_INCLUDE_DIR}"
                                                  INTERFACE_LINK_LIBRARIES "${CHOLMOD_LIBRARY}")
endif()
# Triangle meshes (the mesh library's model); its headers stay out of the
# mesh facade, so only the mesh library and its tests see them.
find_package(OpenMesh REQUIRED CONFIG)
# Image metadata (EXIF/XMP); used in .cpp files only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
# Image processing of the keypoint library (scale-space keypoints, kd-trees);
# used in the platform's .cpp files only.
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc features2d flann)

if(VELKAD_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VELKAD_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
