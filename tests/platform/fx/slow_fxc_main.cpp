// The shader compiler helper made slow or fragile, for the tests of the compile budget
// and of programs that end the helper. Its arguments: "delay:<ms>" sleeps before it
// compiles each program, so that every compile takes a share of a short program limit
// that the test sets, on any machine; "crash:<text>:<file>" adds a line to <file> and
// crashes on every program whose request holds <text>; "crashes:<n>:<file>" adds a line
// to <file> at every start and crashes before it is ready while <file> has at most n
// lines.
#include "platform/fx/child_worker.h"
#include "platform/fx/hlsl_compile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    int delay = 0;
    std::string crashText;
    std::string crashFile;
    long startCrashes = 0;
    std::string startFile;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("delay:", 0) == 0) {
            delay = std::stoi(argument.substr(6));
        } else if (argument.rfind("crash:", 0) == 0) {
            const size_t colon = argument.find(':', 6);
            crashText = argument.substr(6, colon - 6);
            crashFile = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
        } else if (argument.rfind("crashes:", 0) == 0) {
            const size_t colon = argument.find(':', 8);
            startCrashes = std::stol(argument.substr(8, colon - 8));
            startFile = colon == std::string::npos ? std::string() : argument.substr(colon + 1);
        }
    }
    return platform::fx::ServeChildWorkerCalls(
        [delay, crashText, crashFile](const std::string& request,
                                      const platform::fx::ChildWorker::Ask& ask) {
            if (!crashText.empty() && request.find(crashText) != std::string::npos) {
                std::ofstream(crashFile, std::ios::app) << "crash\n";
                std::raise(SIGSEGV);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return platform::fx::ServeCompile(request, ask);
        },
        [startCrashes, startFile] {
            if (!startFile.empty()) {
                std::ofstream(startFile, std::ios::app) << getpid() << '\n';
                std::ifstream lines(startFile);
                if (std::count(std::istreambuf_iterator<char>(lines),
                               std::istreambuf_iterator<char>(), '\n') <= startCrashes)
                    std::raise(SIGSEGV);
            }
            platform::fx::WarmUpCompiler();
        });
}
