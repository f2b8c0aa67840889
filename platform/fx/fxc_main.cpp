// glimra_fxc: the shader compiler helper. The Glimra programs start it beside them and
// send it one program's compile after another (platform/fx/child_worker.h) and get back
// GLSL text; a program that crashes or hangs glslang or SPIRV-Cross takes only this
// process down.
#include "platform/fx/child_worker.h"
#include "platform/fx/hlsl_compile.h"

int main()
{
    return platform::fx::ServeChildWorkerCalls(
        [](const std::string& request, const platform::fx::ChildWorker::Ask& ask) {
            return platform::fx::ServeCompile(request, ask);
        },
        platform::fx::WarmUpCompiler);
}
