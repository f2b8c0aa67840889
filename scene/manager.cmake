# The scene manager: composite scenes, playlists in play, drawing and the XML commands.
target_sources(glimra_scene PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/glimra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimracommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimradraw.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimraload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glimraproject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenelayered.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenetransition.cpp)
target_link_libraries(glimra_scene PUBLIC glimra_sound)
