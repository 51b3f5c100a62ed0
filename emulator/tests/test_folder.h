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

    // A device file of the chip tests' bench, bench.toml here: a KR714 whose
    // EEPROM is kr714.eeprom here, with `faults` (lines of its [[device]]
    // table), then the `others` devices. Returns its path.
    // NOLINTNEXTLINE(modernize-use-nodiscard)
    std::string write_kr714_bench(const std::string &faults, const char *others) const
    {
        return write("bench.toml", "[[device]]\nname = \"kr714\"\neeprom = \"kr714.eeprom\"\n"
                                       + faults + "\n" + others);
    }

private:
    std::string path_;
};

#endif
