// Runs a tool's main function in-process with memory streams, as the
// program would run with its arguments, standard input and output.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// main_fn has the shape (argc, argv, in, out, err) or, when `in` is not
// used, (argc, argv, out, err).
template <typename Main>
run_result run_tool(Main main_fn, const char* prog, std::vector<std::string> args,
                    const std::string& input = "") {
    args.insert(args.begin(), prog);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* obuf = nullptr;
    char* ebuf = nullptr;
    size_t olen = 0, elen = 0;
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    std::FILE* out = open_memstream(&obuf, &olen);
    std::FILE* err = open_memstream(&ebuf, &elen);
    int status;
    if constexpr (std::is_invocable_v<Main, int, char**, std::FILE*, std::FILE*, std::FILE*>)
        status = main_fn(static_cast<int>(args.size()), argv.data(), in, out, err);
    else
        status = main_fn(static_cast<int>(args.size()), argv.data(), out, err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    run_result r{status, std::string(obuf, olen), std::string(ebuf, elen)};
    std::free(obuf);
    std::free(ebuf);
    return r;
}

// A file in the test's temporary directory holding `content`.
inline std::string tool_temp_file(const std::string& name, const std::string& content) {
    std::string path = testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
}
