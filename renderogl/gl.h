#pragma once
// The one way into OpenGL: GLEW's loader and the GL declarations. Nothing outside
// renderogl/ includes GL headers.
#include <GL/glew.h>

// Checks the GL error state after a call in debug builds; vanishes in release builds.
#ifndef NDEBUG
void GlimraGLCheck(const char* what, const char* file, int line);
#define GLIMRA_GL_CHECK(what) GlimraGLCheck(what, __FILE__, __LINE__)
#else
#define GLIMRA_GL_CHECK(what) ((void)0)
#endif
