# glimra_module(<target> SOURCES ... [LIBS ...])
#   One engine folder as an OBJECT library. LIBS are what the folder uses; they
#   become part of the engine library's link interface.
function(glimra_module target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} OBJECT ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(M_LIBS)
    target_link_libraries(${target} PUBLIC ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY GLIMRA_ENGINE_MODULES ${target})
endfunction()

# The single engine library: every module's objects in one static archive.
function(glimra_engine_library)
  get_property(modules GLOBAL PROPERTY GLIMRA_ENGINE_MODULES)
  add_library(glimra_engine STATIC)
  target_include_directories(glimra_engine PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(glimra_engine PUBLIC ${modules})
endfunction()

# glimra_own_display_prefix(<out> <wanted>): the command prefix that gives a test an X
# server of its own (empty when not wanted or when xvfb-run is missing).
function(glimra_own_display_prefix out wanted)
  set(prefix "")
  if(wanted)
    find_program(XVFB_RUN xvfb-run)
    if(XVFB_RUN)
      # Each such test searches for a free server number from a start of its own, so
      # that tests started together do not pick the same number.
      get_property(count GLOBAL PROPERTY GLIMRA_OWN_DISPLAYS)
      if(NOT count)
        set(count 0)
      endif()
      math(EXPR start "200 + 20 * ${count}")
      math(EXPR count "${count} + 1")
      set_property(GLOBAL PROPERTY GLIMRA_OWN_DISPLAYS ${count})
      # -noreset: a server whose last client leaves resets, and a client connecting during
      # the reset is refused ("no display"); these tests start players one after another.
      set(prefix ${XVFB_RUN} -a -n ${start}
          -s "-screen 0 1280x1024x24 +extension GLX +render -noreset")
    endif()
  endif()
  set(${out} ${prefix} PARENT_SCOPE)
endfunction()

# glimra_tests(<folder> SOURCES ... [LABELS ...] [LIBS ...] [OWN_DISPLAY] [TIMEOUT <s>])
#   One GoogleTest executable per source folder, registered with CTest. TIMEOUT (default
#   300 s) is a few times the program's run in the sanitizer build on two cores, so that
#   a hang fails soon instead of holding the whole run; long programs give their own.
#   OWN_DISPLAY runs
#   it on an X server of its own (xvfb-run): for tests that read a window's pixels
#   through the X server or look for other programs' windows, which the windows of
#   tests running beside them on the shared display would cover or answer.
function(glimra_tests folder)
  cmake_parse_arguments(T "OWN_DISPLAY" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  string(REPLACE "/" "_" name "glimra_tests_${folder}")
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE glimra_engine GTest::gtest GTest::gmock
                        GTest::gtest_main ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    GLIMRA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    GLIMRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # The data folders beside the programs (nodedata/, data/, scenes/, playlists/) are
  # what the engine reads from its application folder; a test program built on its own
  # in a fresh tree finds them there too.
  foreach(data glimra_nodedata glimra_appdata glimra_playerdata)
    if(TARGET ${data})
      add_dependencies(${name} ${data})
    endif()
  endforeach()
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  # One CTest test per executable, not per GoogleTest case: most of a GL or program
  # test's time is its process start (sanitizer runtime, X display, GL context, shader
  # compiler), which a process per case paid a thousand times over.
  glimra_own_display_prefix(prefix ${T_OWN_DISPLAY})
  add_test(NAME ${name} COMMAND ${prefix} $<TARGET_FILE:${name}> --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT})
endfunction()

# glimra_object_closure(<target> <out>): <target> and every OBJECT library it links,
# added to the list <out>. Object libraries hand their objects only to direct users,
# so an executable that links modules one by one (a fuzzer) names the whole closure.
function(glimra_object_closure target out)
  set(seen ${${out}})
  if(target IN_LIST seen)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "OBJECT_LIBRARY")
    return()
  endif()
  list(APPEND seen ${target})
  get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    if(TARGET ${dep})
      glimra_object_closure(${dep} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

