// A private folder for one test's files, removed with everything in it.
#ifndef EMULATOR_TESTS_TEST_FOLDER_H
#define EMULATOR_TESTS_TEST_FOLDER_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_io.h"

class test_folder {
public:
    test_folder()
    {
        char name[] = "/tmp/emulator-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~test_folder() { std::filesystem::remove_all(path_); }
    test_folder(const test_folder &) = delete;
    test_folder &operator=(const test_folder &) = delete;

    [[nodiscard]] std::string path(const std::string &name) const { return path_ + "/" + name; }

    // Returns the file's path, which a caller may not need.
    // NOLINTNEXTLINE(modernize-use-nodiscard)
    std::string write(const std::string &name, const std::string &text) const
    {
        emulator::replace_file_atomically(path(name), text);
        return path(name);
    }

    [[nodiscard]] std::string read(const std::string &name) const
    {
        std::string text;
        emulator::read_whole_file(path(name), text);
        return text;
    }

private:
    std::string path_;
};

#endif
