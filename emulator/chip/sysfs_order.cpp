// The order in which the vendor's libusb finds the chips. umockdev's /sys is
// a folder of the host's file system, which lists a folder's entries in an
// order of its own (by a hash of their names on ext4, seeded per file
// system), so the same bench would list differently from one machine to the
// next. The vendor's libusb is linked with -Wl,--wrap=readdir and
// --wrap=closedir, so its directory reads come here: each folder's entries
// sorted by name, numbers in numeric order ("1-10" after "1-9"), last first,
// as libusb puts each device it finds at the head of its list. The vendor's
// code then lists the chips in bench order.
#include <algorithm>
#include <cstring>  // strverscmp, a GNU extension
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>

// The names --wrap gives the C library's functions and their stand-ins.
extern "C" {
dirent *real_readdir(DIR *folder) __asm__("__real_readdir");
int real_closedir(DIR *folder) __asm__("__real_closedir");
dirent *sorted_readdir(DIR *folder) __asm__("__wrap_readdir");
int sorted_closedir(DIR *folder) __asm__("__wrap_closedir");
}

namespace {

struct sorted_folder {
    std::vector<dirent> entries;
    std::size_t next = 0;
};

// Function-local, so they exist whichever constructor reads a folder first.
std::mutex &folders_lock()
{
    static std::mutex lock;
    return lock;
}

std::map<DIR *, sorted_folder> &folders()
{
    static std::map<DIR *, sorted_folder> open_folders;
    return open_folders;
}

}  // namespace

dirent *sorted_readdir(DIR *folder)
{
    const std::lock_guard<std::mutex> guard(folders_lock());
    auto found = folders().find(folder);
    if (found == folders().end()) {
        sorted_folder sorted;
        while (const dirent *entry = real_readdir(folder)) {
            sorted.entries.push_back(*entry);
        }
        std::sort(
            sorted.entries.begin(), sorted.entries.end(),
            [](const dirent &a, const dirent &b) { return strverscmp(a.d_name, b.d_name) > 0; });
        found = folders().emplace(folder, std::move(sorted)).first;
    }
    sorted_folder &sorted = found->second;
    return sorted.next < sorted.entries.size() ? &sorted.entries[sorted.next++] : nullptr;
}

int sorted_closedir(DIR *folder)
{
    {
        const std::lock_guard<std::mutex> guard(folders_lock());
        folders().erase(folder);
    }
    return real_closedir(folder);
}
