/*
 * In debug builds, logs every pending GL error with the checked step and its source position.
 */
#include "renderogl/gl.h"

#include "app/log.h"

#ifndef NDEBUG
void GlimraGLCheck(const char* what, const char* file, int line)
{
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        CLog::Log("GL error 0x%x after %s (%s:%d)", error, what, file, line);
}
#endif
