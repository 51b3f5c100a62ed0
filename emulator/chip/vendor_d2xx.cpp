#include "vendor_d2xx.h"

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

#include "chip_testbed.h"

namespace emulator {
namespace {

// Kept to the very end: the vendor's destructor, which runs after every
// handler atexit() takes, may still need the chips to answer, to close a
// device a failed session left open. Only the test bed's folder goes first.
emulated_bus *the_bus = nullptr;
std::string *testbed_folder = nullptr;

void remove_testbed_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(*testbed_folder, ignored);
}

template <typename function> bool bind(void *library, const char *name, function &entry)
{
    entry = reinterpret_cast<function>(dlsym(library, name));
    return entry != nullptr;
}

}  // namespace

bool load_vendor_library(const char *path, const std::string &device_file, vendor_d2xx &d2xx,
                         std::string &error)
{
    the_bus = new emulated_bus;
    if (!the_bus->bench.load(device_file, error)
        || !the_bus->testbed.build(the_bus->bench.chips(), error)) {
        return false;
    }
    testbed_folder = new std::string(the_bus->testbed.folder());
    std::atexit(remove_testbed_folder);
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = std::string("cannot load the vendor's driver code: ") + dlerror();
        return false;
    }
    bool bound = bind(library, "FT_SetVIDPID", d2xx.FT_SetVIDPID);
#define D2XX_OPERATION(name, ordinal, parameters, arguments)                                       \
    bound = bound && bind(library, #name, d2xx.name);
#include "d2xx_operations.def"
    if (!bound) {
        error = "the vendor's library lacks a D2XX entry point";
        return false;
    }
    return true;
}

}  // namespace emulator
