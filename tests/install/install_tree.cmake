# Installs the build tree into PREFIX and checks the layout, and that every
# installed header compiles on its own with nothing but the prefix to find
# its includes.
include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)

install_fresh()

set(expected_files
  bin/quarn bin/quarnc bin/qasm bin/qvmrun
  lib/libqvm.a lib/libqdebug.a lib/libdtypes.a lib/libtoolchain.a lib/libcompiler.a lib/libqasm_core.a
  lib/libhostlib.a
  include/quarn/vm.h include/quarn/debug_map.h include/quarn/code_file_limits.h include/quarn/version.h
  include/quarn/compiler.h include/quarn/diagnostic.h include/quarn/require_reader.h include/quarn/host_methods.h
  lib/cmake/Quarn/QuarnConfig.cmake
  lib/cmake/Quarn/QuarnConfigVersion.cmake
  lib/cmake/Quarn/QuarnTargets.cmake
  lib/pkgconfig/quarn.pc lib/pkgconfig/quarn-compiler.pc)
foreach(file ${expected_files})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

file(GLOB headers RELATIVE ${PREFIX}/include ${PREFIX}/include/quarn/*.h)
set(probe_dir ${PREFIX}/../header-probes)
file(REMOVE_RECURSE ${probe_dir})
file(MAKE_DIRECTORY ${probe_dir})
foreach(header ${headers})
  string(MAKE_C_IDENTIFIER ${header} probe_name)
  set(probe ${probe_dir}/${probe_name}.cpp)
  file(WRITE ${probe} "#include <${header}>\n")
  run_checked(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${PREFIX}/include ${probe})
endforeach()

# The version macros are the project's version, and a host below C++20 is
# told so in plain words by the umbrella header.
string(REPLACE "." ";" version_parts ${QUARN_VERSION})
list(GET version_parts 0 major)
list(GET version_parts 1 minor)
list(GET version_parts 2 patch)
set(probe ${probe_dir}/version_matches.cpp)
file(WRITE ${probe} "#include <quarn/vm.h>
#include <string_view>
static_assert(QUARN_VERSION_MAJOR == ${major} && QUARN_VERSION_MINOR == ${minor} && QUARN_VERSION_PATCH == ${patch});
static_assert(QUARN_VERSION == ${major} * 10000 + ${minor} * 100 + ${patch});
static_assert(std::string_view(QUARN_VERSION_STRING) == \"${QUARN_VERSION}\");
")
run_checked(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I${PREFIX}/include ${probe})
set(probe ${probe_dir}/cxx17_host.cpp)
file(WRITE ${probe} "#include <quarn/vm.h>\n")
execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${PREFIX}/include ${probe}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0 OR NOT output MATCHES "the Quarn headers need C\\+\\+20")
  message(FATAL_ERROR "a C++17 compile of quarn/vm.h did not stop with the C++20 message:\n${output}")
endif()
