// The helper program of the ChildWorker tests, and a stand-in for the shader compiler.
// Its requests: "pid" answers the helper's process id, "crash" and "hang" do so,
// "ask:<q>" asks the caller <q> and answers what it said, "fds" lists the helper's open
// descriptors, "size:<n>" sends a result header claiming n bytes and no payload,
// "orphan" kills the calling process and hangs, "block:<file>" makes <file>.asked and
// answers "done" once <file> exists; anything else comes back reversed. Its arguments:
// "answer:<file>" answers every request with the bytes <file> holds then, "delay:<ms>"
// sleeps before every answer, "requests:<file>" adds a line to <file> for every request
// served; the warm-up
// "sleep:<ms>" sleeps, "crash" crashes, "crashes:<n>:<file>" adds a line to <file> and
// crashes while it has at most n lines, "wait:<file>" waits until <file> exists, "hang"
// never ends.
#include "platform/fx/child_worker.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::fx::ChildWorker;

namespace {

// The helper's end of the socket.
constexpr int kHelperSocket = 3;

// A result header as the helper writes it: the kind, then the payload's size.
void WriteResultHeader(uint64_t size)
{
    char header[1 + sizeof size] = {'D'};
    std::memcpy(header + 1, &size, sizeof size);
    if (write(kHelperSocket, header, sizeof header) != ssize_t(sizeof header))
        _exit(3);
}

// The helper's open descriptors, without the one that lists them.
std::string OpenDescriptors()
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return "cannot list";
    std::vector<int> fds;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
            fds.push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string list;
    for (int fd : fds)
        list += (list.empty() ? "" : " ") + std::to_string(fd);
    return list;
}

bool Exists(const std::string& file)
{
    return access(file.c_str(), F_OK) == 0;
}

// True once the caller has closed its end of the socket: a warm-up that waits for a
// caller that is gone ends.
bool CallerGone(int wait)
{
    pollfd p = {kHelperSocket, 0, 0};
    return poll(&p, 1, wait) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void WaitUntilExists(const std::string& file)
{
    while (!Exists(file)) {
        if (CallerGone(5))
            _exit(0);
    }
}

std::string Handle(const std::string& request, const ChildWorker::Ask& ask)
{
    if (request.rfind("block:", 0) == 0) {
        const std::string file = request.substr(6);
        std::ofstream(file + ".asked").put('\n');
        WaitUntilExists(file);
        return "done";
    }
    if (request == "pid")
        return std::to_string(getpid());
    if (request == "fds")
        return OpenDescriptors();
    if (request.rfind("size:", 0) == 0) {
        WriteResultHeader(std::stoull(request.substr(5)));
        for (;;)
            pause();
    }
    if (request == "orphan") {
        kill(getppid(), SIGKILL);
        for (;;)
            pause();
    }
    if (request == "crash")
        raise(SIGSEGV);
    if (request == "hang")
        for (;;)
            pause();
    if (request.rfind("ask:", 0) == 0) {
        std::string answer;
        return ask(request.substr(4), answer) ? "found " + answer : "none";
    }
    return std::string(request.rbegin(), request.rend());
}

} // namespace

int main(int argc, char** argv)
{
    std::string warmUp;
    std::string answers;
    std::string requests;
    int delay = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("answer:", 0) == 0)
            answers = argument.substr(7);
        else if (argument.rfind("delay:", 0) == 0)
            delay = std::stoi(argument.substr(6));
        else if (argument.rfind("requests:", 0) == 0)
            requests = argument.substr(9);
        else
            warmUp = argument;
    }
    const ChildWorker::Handler handler = [&answers, &requests, delay](const std::string& request,
                                                                      const ChildWorker::Ask& ask) {
        if (!requests.empty())
            std::ofstream(requests, std::ios::app) << request.size() << '\n';
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (answers.empty())
            return Handle(request, ask);
        std::ifstream file(answers, std::ios::binary | std::ios::ate);
        std::string answer(size_t(std::max<std::streamoff>(file.tellg(), 0)), '\0');
        file.seekg(0);
        file.read(answer.data(), std::streamsize(answer.size()));
        return answer;
    };
    return platform::fx::ServeChildWorkerCalls(handler, [&warmUp] {
        if (warmUp.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(warmUp.substr(6))));
        } else if (warmUp == "crash") {
            raise(SIGSEGV);
        } else if (warmUp.rfind("crashes:", 0) == 0) {
            const size_t colon = warmUp.find(':', 8);
            const std::string file = warmUp.substr(colon + 1);
            std::ofstream(file, std::ios::app) << getpid() << '\n';
            std::ifstream lines(file);
            const long crashes = std::count(std::istreambuf_iterator<char>(lines),
                                            std::istreambuf_iterator<char>(), '\n');
            if (crashes <= std::stol(warmUp.substr(8, colon - 8)))
                raise(SIGSEGV);
        } else if (warmUp.rfind("wait:", 0) == 0) {
            WaitUntilExists(warmUp.substr(5));
        } else if (warmUp == "hang") {
            while (!CallerGone(-1)) {
            }
            _exit(0);
        }
    });
}
