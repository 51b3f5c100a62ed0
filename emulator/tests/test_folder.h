// A fresh folder per test for device files and EEPROM images, removed after.
#ifndef EMULATOR_TESTS_TEST_FOLDER_H
#define EMULATOR_TESTS_TEST_FOLDER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ft232h_image.h"

class TestFolder {
public:
    TestFolder()
    {
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            "ftd2xx_emulator_" + std::string(test->test_suite_name()) + "_" + test->name();
        for (char &c : name)
            if (c == '/') c = '_';  // parameterised tests are named "Suite/0"
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() { std::filesystem::remove_all(path_); }

    std::string file(const std::string &name) const { return (path_ / name).string(); }

    std::string write(const std::string &name, const std::string &text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

    std::string write(const std::string &name, const emulator::Ft232hImage &image) const
    {
        std::ofstream(file(name), std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), image.size());
        return file(name);
    }

    std::vector<std::uint8_t> read(const std::string &name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path path_;
};

#endif
