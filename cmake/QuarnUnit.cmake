# quarn_unit(<name> [DEPS <targets>...]): a static library of the .cpp files in
# the calling folder, included from the project root ("LexLib/lexlib.h").
# Those include paths are for the build only: an installed unit is linked,
# never included.
function(quarn_unit name)
  cmake_parse_arguments(UNIT "" "" "DEPS" ${ARGN})
  file(GLOB unit_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(unit_sources)
    add_library(${name} STATIC ${unit_sources})
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} PUBLIC ${UNIT_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
    target_link_libraries(${name} INTERFACE ${UNIT_DEPS})
  endif()
endfunction()
