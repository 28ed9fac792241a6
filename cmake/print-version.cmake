# Prints on standard error the version that Version.cmake gives a tree.
# Usage: cmake -DPROJECT_VERSION=X.Y.Z -DPROJECT_SOURCE_DIR=TREE -P print-version.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Version.cmake)
message("${PTZ_VERSION}")
