# Recompiled code: ZVK_RECOMP_GENERATED_DIR names a folder outside the source tree
# that holds generated C++ sources (never committed). They are compiled into
# the core library, and must define zevrik::builtInRecompModules(). Empty (the
# default): the built-in module list is empty.
set(ZVK_RECOMP_GENERATED_DIR "" CACHE PATH "Folder of generated recompiled-code sources (outside the repository)")
if(ZVK_RECOMP_GENERATED_DIR)
  get_filename_component(zevrik_recomp_dir "${ZVK_RECOMP_GENERATED_DIR}" ABSOLUTE)
  file(RELATIVE_PATH zevrik_recomp_rel "${CMAKE_SOURCE_DIR}" "${zevrik_recomp_dir}")
  if(NOT zevrik_recomp_rel MATCHES "^\\.\\.")
    message(FATAL_ERROR "ZVK_RECOMP_GENERATED_DIR must lie outside the source tree: ${zevrik_recomp_dir}")
  endif()
  file(GLOB_RECURSE zevrik_recomp_sources CONFIGURE_DEPENDS "${zevrik_recomp_dir}/*.cpp")
  if(NOT zevrik_recomp_sources)
    message(FATAL_ERROR "ZVK_RECOMP_GENERATED_DIR holds no .cpp sources: ${zevrik_recomp_dir}")
  endif()
  target_sources(zevrik_core PRIVATE ${zevrik_recomp_sources})
  target_compile_definitions(zevrik_core PRIVATE ZEVRIK_RECOMP_GENERATED=1)
  message(STATUS "Recompiled code from ${zevrik_recomp_dir}")
endif()
