# The scene manager, its composite scenes and its XML commands.
glimra_tests(scene/manager
  SOURCES
    manager/glimra_test.cpp
    manager/glimracommands_test.cpp
    manager/glimracycle_test.cpp)
# The example scenes the composition nodes load lie beside the test programs.
add_dependencies(glimra_tests_scene_manager glimra_playerdata)

# Drawing on the X display (Xvfb + Mesa): the copy pass, layers and transitions.
glimra_tests(scene/manager_gl
  SOURCES
    manager/glimradraw_gl_test.cpp
    manager/glowlayer_gl_test.cpp
    manager/framecopy_gl_test.cpp
    manager/compilebudget_gl_test.cpp
  LABELS gl
  TIMEOUT 600)
# The shipped scenes (Glow) lie beside the test program too.
add_dependencies(glimra_tests_scene_manager_gl glimra_nodedata glimra_playerdata)
# The compiler helper made slow or fragile, for scenes of more programs than a compile budget
# and of a program that ends the helper.
add_dependencies(glimra_tests_scene_manager_gl glimra_test_slow_fxc)
