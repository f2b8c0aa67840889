#pragma once
// Fuzz support: the input as a file, for readers that take a path. One file per
// process (libFuzzer runs inputs one after another), in the temporary folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string WriteFuzzFile(const uint8_t* data, size_t size, const char* extension)
{
    static const std::string base = "/tmp/glimra-fuzz-" + std::to_string(::getpid());
    const std::string path = base + extension;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    return path;
}
