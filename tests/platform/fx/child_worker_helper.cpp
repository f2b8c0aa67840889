// The helper program of the ChildWorker tests. Its requests: "pid" answers the helper's
// process id, "crash" and "hang" do so, "ask:<q>" asks the caller <q> and answers what it
// said, "fds" lists the helper's open descriptors, "size:<n>" sends a result header
// claiming n bytes and no payload, "orphan" kills the calling process and hangs;
// anything else comes back reversed. Its warm-up, by its one argument: "sleep:<ms>"
// sleeps, "crash" crashes.
#include "platform/fx/child_worker.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

std::string Handle(const std::string& request, const ChildWorker::Ask& ask)
{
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
    const std::string warmUp = argc > 1 ? argv[1] : "";
    return platform::fx::ServeChildWorkerCalls(Handle, [&warmUp] {
        if (warmUp.rfind("sleep:", 0) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(warmUp.substr(6))));
        else if (warmUp == "crash")
            raise(SIGSEGV);
    });
}
