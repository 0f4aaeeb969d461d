# Installs the build tree into a prefix of its own, uninstalls it through the
# manifest the install wrote, and checks that no file of the package is left
# while a file of somebody else's in the same folders stays.
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)

install_fresh()
file(WRITE ${PREFIX}/lib/someone_elses.txt "kept\n")
run_checked(COMMAND ${CMAKE_COMMAND} -DMANIFEST=${QUARN_BUILD_DIR}/install_manifest.txt
  -P ${QUARN_SOURCE_DIR}/cmake/QuarnUninstall.cmake)

file(GLOB_RECURSE left RELATIVE ${PREFIX} ${PREFIX}/*)
if(NOT left STREQUAL "lib/someone_elses.txt")
  message(FATAL_ERROR "after the uninstall the prefix holds: ${left}")
endif()
foreach(dir include/quarn lib/cmake/Quarn)
  if(EXISTS ${PREFIX}/${dir})
    message(FATAL_ERROR "the package folder ${dir} is left")
  endif()
endforeach()
