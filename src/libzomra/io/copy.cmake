# The project copy (its sources live in ../params/): it rewrites the copy's
# mesh files through the mesh library and packs the OBJ archive again.
list(APPEND ZOMRA_IO_SOURCES ../params/ProjectCopy.cpp)
list(APPEND ZOMRA_IO_PUBLIC_DEPS mesh)
