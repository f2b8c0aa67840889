# The data folder data/ beside the programs (build/bin/data), as nodedata/ is: images
# that scenes name by default, such as FileTexture's "data/marbletiled.dds" (read from
# data/marbletiled.jpg).
file(GLOB_RECURSE GLIMRA_APPDATA_FILES CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}/data ${PROJECT_SOURCE_DIR}/data/*)
set(GLIMRA_APPDATA_COPIES)
foreach(file IN LISTS GLIMRA_APPDATA_FILES)
  set(from ${PROJECT_SOURCE_DIR}/data/${file})
  set(to ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/data/${file})
  add_custom_command(OUTPUT ${to}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from} ${to}
                     DEPENDS ${from}
                     COMMENT "Copying data/${file}")
  list(APPEND GLIMRA_APPDATA_COPIES ${to})
endforeach()
add_custom_target(glimra_appdata ALL DEPENDS ${GLIMRA_APPDATA_COPIES})
