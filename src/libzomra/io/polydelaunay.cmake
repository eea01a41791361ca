# Constrained Delaunay triangulation of polygons (CGAL, Boost.Geometry, OpenMP).
list(APPEND ZOMRA_IO_SOURCES ../common/poly_delaunay.cpp)
list(APPEND ZOMRA_IO_PRIVATE_DEPS CGAL::CGAL OpenMP::OpenMP_CXX)
set_property(GLOBAL APPEND PROPERTY ZOMRA_TEST_SOURCES common/PolyDelaunayTest.cpp)
