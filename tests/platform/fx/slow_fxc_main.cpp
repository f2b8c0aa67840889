// The shader compiler helper made slow, for the tests of a step's compile budget: it
// sleeps "delay:<ms>" (its one argument) before it compiles each program, so that every
// compile takes a share of a short program limit that the test sets, on any machine.
#include "platform/fx/child_worker.h"
#include "platform/fx/hlsl_compile.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    int delay = 0;
    if (argc > 1 && std::strncmp(argv[1], "delay:", 6) == 0)
        delay = std::stoi(argv[1] + 6);
    return platform::fx::ServeChildWorkerCalls(
        [delay](const std::string& request, const platform::fx::ChildWorker::Ask& ask) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return platform::fx::ServeCompile(request, ask);
        },
        platform::fx::WarmUpCompiler);
}
