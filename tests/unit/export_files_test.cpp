// The files the linker takes the fake's and the planted library's exports
// from, held to the list of the operations (d2xx_operations.def): each .def
// exports every listed operation at its ordinal (the older fake all but
// FT_EE_UAWrite), and the .map every listed name and FT_SetVIDPID.
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/d2xx_types.h"

namespace {

std::map<std::string, unsigned> listed_operations()
{
    return {
#define D2XX_OPERATION(name, ordinal, parameters, arguments) {#name, ordinal},
#include "driver/d2xx_operations.def"
    };
}

std::string source(const std::string &path)
{
    std::ifstream file(std::string(PROJECT_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(file.is_open()) << path;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "NAME @ORDINAL" or "NAME = FUNCTION @ORDINAL", each line after EXPORTS.
std::map<std::string, unsigned> def_exports(const std::string &path)
{
    std::istringstream text(source(path));
    std::map<std::string, unsigned> exports;
    bool in_exports = false;
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        const std::vector<std::string> entry{std::istream_iterator<std::string>(words),
                                             std::istream_iterator<std::string>()};
        if (line == "EXPORTS") {
            in_exports = true;
        } else if (!in_exports || entry.empty() || entry[0][0] == ';') {
            continue;
        } else if ((entry.size() == 2 || (entry.size() == 4 && entry[1] == "="))
                   && entry.back().size() > 1 && entry.back()[0] == '@') {
            exports[entry[0]] = static_cast<unsigned>(std::stoul(entry.back().substr(1)));
        } else {
            ADD_FAILURE() << path << ": not an export: " << line;
        }
    }
    EXPECT_TRUE(in_exports) << path << " has no EXPORTS";
    return exports;
}

// The names between "global:" and "local:", each ending in ';'.
std::set<std::string> map_globals(const std::string &path)
{
    const std::string text = source(path);
    const std::size_t global = text.find("global:");
    const std::size_t local = text.find("local:");
    EXPECT_TRUE(global != std::string::npos && local != std::string::npos && local > global)
        << path;
    std::istringstream names(text.substr(global + 7, local - global - 7));
    std::set<std::string> globals;
    for (std::string name; names >> name;) {
        EXPECT_EQ(name.back(), ';') << path << ": " << name;
        globals.insert(name.substr(0, name.size() - 1));
    }
    return globals;
}

TEST(export_files, the_fake_dll_exports_every_operation_at_its_ordinal)
{
    EXPECT_EQ(def_exports("d2xx_fake/ftd2xx.def"), listed_operations());
}

TEST(export_files, the_older_fake_dll_lacks_ft_ee_uawrite_alone)
{
    std::map<std::string, unsigned> expected = listed_operations();
    ASSERT_EQ(expected.erase("FT_EE_UAWrite"), 1U);
    EXPECT_EQ(def_exports("d2xx_fake/ftd2xx_old.def"), expected);
}

TEST(export_files, the_planted_dll_exports_every_operation_at_its_ordinal)
{
    EXPECT_EQ(def_exports("tests/windows/planted_ftd2xx.def"), listed_operations());
}

TEST(export_files, the_fake_so_exports_every_operation_by_name_and_ft_setvidpid)
{
    std::set<std::string> expected = {"FT_SetVIDPID"};
    for (const auto &operation : listed_operations()) {
        expected.insert(operation.first);
    }
    EXPECT_EQ(map_globals("d2xx_fake/ftd2xx.map"), expected);
}

}  // namespace
