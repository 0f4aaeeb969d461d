# Install rules: the programs, the VM library and the compiler library with
# their headers, and the packages a host program finds them by: the CMake
# package "Quarn" (targets Quarn::qvm and Quarn::compiler) and the pkg-config
# modules "quarn" (the VM) and "quarn-compiler" (the compiler library, which
# requires "quarn").
#
# Layout below the prefix: bin/, lib/, include/quarn/, lib/cmake/Quarn/,
# lib/pkgconfig/quarn.pc and quarn-compiler.pc. The packages locate the
# prefix from their own position, so `cmake --install <build> --prefix
# <anywhere>` gives a working tree, and the tree can be moved afterwards.

include(CMakePackageConfigHelpers)

set(QUARN_INSTALL_BINDIR bin)
set(QUARN_INSTALL_LIBDIR lib)
set(QUARN_INSTALL_INCLUDEDIR include)
set(QUARN_INSTALL_CMAKEDIR ${QUARN_INSTALL_LIBDIR}/cmake/Quarn)
set(QUARN_INSTALL_PKGCONFIGDIR ${QUARN_INSTALL_LIBDIR}/pkgconfig)

# Targets of this project that [root] links, directly or through other
# targets of this project. A static library's private dependencies still end
# up in its exported link interface, so each of them must be exported too.
function(quarn_collect_link_closure root out_var)
  set(found "")
  set(pending ${root})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST found)
      continue()
    endif()
    get_target_property(imported ${current} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    list(APPEND found ${current})
    get_target_property(type ${current} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${current} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(deps ${current} LINK_LIBRARIES)
    endif()
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

set(quarn_exported_libraries "")
foreach(root toolchain hostlib qvm dtypes)
  if(TARGET ${root})
    quarn_collect_link_closure(${root} closure)
    list(APPEND quarn_exported_libraries ${closure})
  endif()
endforeach()
list(REMOVE_DUPLICATES quarn_exported_libraries)

# The compiler library is Quarn::compiler; the compiler's passes, which it
# links, take another name in the package.
if(TARGET toolchain AND TARGET compiler)
  set_target_properties(compiler PROPERTIES EXPORT_NAME compiler_passes)
endif()

# The public headers are written for the project's language level; hosts
# compile them at that level too.
foreach(library hostlib qvm qdebug dtypes toolchain)
  if(TARGET ${library})
    set_property(TARGET ${library} APPEND PROPERTY INTERFACE_COMPILE_FEATURES cxx_std_20)
  endif()
endforeach()

set(quarn_programs "")
foreach(program quarn quarnc qasm qvmrun)
  if(TARGET ${program})
    list(APPEND quarn_programs ${program})
  endif()
endforeach()

# The programs are exported as well (Quarn::qasm and so on), so a host's
# build can assemble or compile its scripts with the installed tools.
install(TARGETS ${quarn_exported_libraries} ${quarn_programs}
  EXPORT QuarnTargets
  RUNTIME DESTINATION ${QUARN_INSTALL_BINDIR}
  LIBRARY DESTINATION ${QUARN_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${QUARN_INSTALL_LIBDIR})

# Public headers only: the VM's internals live in qvm/src and stay private,
# and the instruction table is not part of the embedding interface. The
# compiler library has one header, with the diagnostic it gives.
foreach(header_dir qvm/include/quarn hostlib/include/quarn qdebug/include/quarn dtypes/include/quarn toolchain/include/quarn
    diagnostics/include/quarn)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${header_dir})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${header_dir}
      DESTINATION ${QUARN_INSTALL_INCLUDEDIR}
      FILES_MATCHING PATTERN "*.h")
  endif()
endforeach()
# The code-file limits are the one qasmdef header that the VM's public
# code_block.h includes.
# The version header is written by the configure step (qvm/CMakeLists.txt).
if(TARGET qvm)
  install(FILES ${PROJECT_SOURCE_DIR}/qasmdef/include/quarn/code_file_limits.h
    ${QUARN_GENERATED_INCLUDE_DIR}/quarn/version.h
    DESTINATION ${QUARN_INSTALL_INCLUDEDIR}/quarn)
endif()

install(EXPORT QuarnTargets
  NAMESPACE Quarn::
  FILE QuarnTargets.cmake
  DESTINATION ${QUARN_INSTALL_CMAKEDIR})

set(quarn_package_dir ${PROJECT_BINARY_DIR}/package)

configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/QuarnConfig.cmake.in
  ${quarn_package_dir}/QuarnConfig.cmake
  INSTALL_DESTINATION ${QUARN_INSTALL_CMAKEDIR})

# Before 1.0 a new minor version may change the embedding interface.
write_basic_package_version_file(
  ${quarn_package_dir}/QuarnConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)

# The link line lists the libraries in dependency order, as static archives
# need: the VM before the debug map and the containers it uses.
set(QUARN_PKGCONFIG_LIBS "")
foreach(library hostlib qvm qdebug dtypes)
  if(library IN_LIST quarn_exported_libraries)
    string(APPEND QUARN_PKGCONFIG_LIBS " -l${library}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarn.pc.in ${quarn_package_dir}/quarn.pc @ONLY)

# The compiler library's own archives, each before those it uses; the VM's
# come from "quarn".
set(QUARN_COMPILER_PKGCONFIG_LIBS "")
foreach(library toolchain compiler qasm_core YaccLib diagnostics LexLib fsys strip)
  if(library IN_LIST quarn_exported_libraries)
    string(APPEND QUARN_COMPILER_PKGCONFIG_LIBS " -l${library}")
  endif()
endforeach()
if(TARGET toolchain)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quarn-compiler.pc.in ${quarn_package_dir}/quarn-compiler.pc @ONLY)
  install(FILES ${quarn_package_dir}/quarn-compiler.pc DESTINATION ${QUARN_INSTALL_PKGCONFIGDIR})
endif()

install(FILES
  ${quarn_package_dir}/QuarnConfig.cmake
  ${quarn_package_dir}/QuarnConfigVersion.cmake
  DESTINATION ${QUARN_INSTALL_CMAKEDIR})
install(FILES ${quarn_package_dir}/quarn.pc DESTINATION ${QUARN_INSTALL_PKGCONFIGDIR})

# `cmake --build <build> --target uninstall` removes what the last install
# from this build tree put in place, as listed in install_manifest.txt.
if(NOT TARGET uninstall)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
      -P ${CMAKE_CURRENT_LIST_DIR}/QuarnUninstall.cmake
    COMMENT "Removing the installed Quarn files"
    VERBATIM)
endif()
