// A whole run_update, for every outcome, makes no heap allocation: the run is
// driven through the scripted port and the capturing console, which allocate
// nothing themselves, while every allocator entry point counts its calls.
//
// The count comes from this executable's own malloc family and operator
// new/delete, which forward to the C library's allocator. Under
// AddressSanitizer, which owns malloc, it comes from the sanitizer's
// allocation hooks instead.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "capture_console.h"
#include "driver_script.h"
#include "event_log.h"
#include "run_update.h"
#include "scripted_port.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HEAP_TEST_UNDER_ASAN 1
#endif

namespace {

bool armed = false;
std::size_t allocations = 0;
std::size_t releases = 0;

void count_allocation()
{
    if (armed) {
        ++allocations;
    }
}

void count_release(const volatile void *pointer)
{
    if (armed && pointer != nullptr) {
        ++releases;
    }
}

}  // namespace

#if defined(HEAP_TEST_UNDER_ASAN)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {

void on_malloc(const volatile void *, std::size_t)
{
    count_allocation();
}
void on_free(const volatile void *pointer)
{
    count_release(pointer);
}

constexpr const char *COUNTING = "AddressSanitizer's allocation hooks";

bool start_counting()
{
    return __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
}

}  // namespace

#else

// The C library declares these with its own reserved parameter names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
void __libc_free(void *pointer);

void *malloc(std::size_t size) noexcept
{
    count_allocation();
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept
{
    count_allocation();
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept
{
    count_allocation();
    return __libc_realloc(pointer, size);
}

void free(void *pointer) noexcept
{
    count_release(pointer);
    __libc_free(pointer);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    count_allocation();
    return __libc_memalign(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept
{
    count_allocation();
    return __libc_memalign(alignment, size);
}

void *valloc(std::size_t size) noexcept
{
    count_allocation();
    return __libc_valloc(size);
}

void *pvalloc(std::size_t size) noexcept
{
    count_allocation();
    return __libc_pvalloc(size);
}

int posix_memalign(void **pointer, std::size_t alignment, std::size_t size) noexcept
{
    count_allocation();
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void *block = __libc_memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *pointer = block;
    return 0;
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

namespace {

void *allocate(std::size_t size, std::size_t alignment = 0)
{
    count_allocation();
    if (size == 0) {
        size = 1;
    }
    return alignment == 0 ? __libc_malloc(size) : __libc_memalign(alignment, size);
}

void *allocate_or_throw(std::size_t size, std::size_t alignment = 0)
{
    void *block = allocate(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void release(void *pointer)
{
    count_release(pointer);
    __libc_free(pointer);
}

constexpr const char *COUNTING = "this executable's own allocator entry points";

bool start_counting()
{
    return true;
}

}  // namespace

void *operator new(std::size_t size)
{
    return allocate_or_throw(size);
}
void *operator new[](std::size_t size)
{
    return allocate_or_throw(size);
}
void *operator new(std::size_t size, const std::nothrow_t & /*unused*/) noexcept
{
    return allocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t & /*unused*/) noexcept
{
    return allocate(size);
}
void *operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, static_cast<std::size_t>(alignment));
}
void *operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t & /*unused*/) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t & /*unused*/) noexcept
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void *pointer) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer) noexcept
{
    release(pointer);
}
void operator delete(void *pointer, const std::nothrow_t & /*unused*/) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer, const std::nothrow_t & /*unused*/) noexcept
{
    release(pointer);
}
void operator delete(void *pointer, std::size_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer, std::size_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete(void *pointer, std::align_val_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer, std::align_val_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete(void *pointer, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept
{
    release(pointer);
}
void operator delete(void *pointer, std::align_val_t /*unused*/,
                     const std::nothrow_t & /*unused*/) noexcept
{
    release(pointer);
}
void operator delete[](void *pointer, std::align_val_t /*unused*/,
                       const std::nothrow_t & /*unused*/) noexcept
{
    release(pointer);
}

#endif

namespace {

const scripted_detail FT232R = listed_device(0x04036001, "A50285BI", "FT232R USB UART");
const scripted_detail KR714 = listed_device(0x04037FD0, "VX7140425", "KR714 Spectrometer");

// An FT232R and a KR714 that answer every call with FT_OK.
void one_kr714(driver_script &script)
{
    script.list_status = FT_OK;
    script.count = 2;
    script.details[0] = FT232R;
    script.details[1] = KR714;
    script.opened_handle = driver_handle();
    set_kr714_record(script);
}

struct run_case {
    const char *name;
    void (*make)(driver_script &script);
    int exit_status;
    const char *last_words;  // what the run prints last, to tell that it took the path meant
};

const run_case CASES[] = {
    {"success", one_kr714, 0,
     "PID successfully updated to 0x6014\n"
     "You can now power cycle the KR714 device and install use it "
     "with latest FTDI driver...\nsupporting CORE isolation\nDone\n"},
    {"list fails",
     [](driver_script &s) {
         one_kr714(s);
         s.list_status = FT_IO_ERROR;
     },
     1, "No KR714 devices found\n"},
    {"empty list",
     [](driver_script &s) {
         one_kr714(s);
         s.count = 0;
     },
     1, "No KR714 devices found\n"},
    {"no match",
     [](driver_script &s) {
         one_kr714(s);
         s.details[1].status = FT_DEVICE_NOT_FOUND;
     },
     1, "No matching KR714 device with PID 0x7FD0 found\n"},
    {"more than one",
     [](driver_script &s) {
         one_kr714(s);
         s.details[0] = KR714;
     },
     1, "More than 1 device is present, please disconnect other devices\n"},
    {"open fails",
     [](driver_script &s) {
         one_kr714(s);
         s.open_status = FT_DEVICE_NOT_OPENED;
     },
     1, "Failed to open device (status 3)\n"},
    {"read fails",
     [](driver_script &s) {
         one_kr714(s);
         s.read_status = 0x80000001U;
     },
     1, "EEPROM read failed (status -2147483647)\n"},
    {"program fails",
     [](driver_script &s) {
         one_kr714(s);
         s.program_status = FT_EEPROM_WRITE_FAILED;
     },
     1, "EEPROM program failed (status 12)\nDone\n"},
    {"user area kept, a whole 93C66's worth",
     [](driver_script &s) {
         one_kr714(s);
         set_user_area_data(s, USER_AREA_MAX_SIZE);
     },
     0, "supporting CORE isolation\nDone\n"},
    {"user area larger than any EEPROM",
     [](driver_script &s) {
         one_kr714(s);
         s.ua_size = 0xFFFFFFFFU;
     },
     1, "EEPROM user area too large (4294967295 bytes)\n"},
    {"user area read fails",
     [](driver_script &s) {
         one_kr714(s);
         s.ua_read_status = FT_EEPROM_READ_FAILED;
     },
     1, "EEPROM user area read failed (status 11)\n"},
    {"user area write-back fails",
     [](driver_script &s) {
         one_kr714(s);
         set_user_area_data(s, 138);
         s.ua_write_status = FT_EEPROM_WRITE_FAILED;
     },
     1, "EEPROM user area write failed (status 12)\nDone\n"},
    {"null and unterminated strings, 64 devices",
     [](driver_script &s) {
         one_kr714(s);
         s.count = MAX_SCRIPTED_DEVICES;
         for (DWORD index = 0; index < s.count; ++index) {
             s.details[index] = FT232R;
             s.details[index].serial_length = DEVICE_SERIAL_SIZE;
             s.details[index].description_length = DEVICE_DESCRIPTION_SIZE;
         }
         s.details[s.count - 1].id = KR714.id;
         s.strings[0].set_null = true;
         s.strings[2].set_null = true;
         std::memset(s.strings[3].text, 'N', EEPROM_STRING_SIZE);
         s.strings[3].length = EEPROM_STRING_SIZE;
     },
     0, "Done\n"},
};

bool ends_with(const char *text, const char *end)
{
    const std::size_t text_length = std::strlen(text);
    const std::size_t end_length = std::strlen(end);
    return text_length >= end_length && std::strcmp(text + text_length - end_length, end) == 0;
}

// Counting that sees nothing proves nothing: one allocation of each kind
// must be seen. Through volatile pointers so that the compiler keeps them.
bool counting_sees_allocations()
{
    void *(*volatile c_allocate)(std::size_t) = std::malloc;
    void (*volatile c_release)(void *) = std::free;
    void *(*volatile cpp_allocate)(std::size_t) = ::operator new;
    void (*volatile cpp_release)(void *) = ::operator delete;
    armed = true;
    c_release(c_allocate(24));
    cpp_release(cpp_allocate(24));
    armed = false;
    const bool seen = allocations == 2 && releases == 2;
    allocations = releases = 0;
    return seen;
}

}  // namespace

int main()
{
    std::printf("counting by %s\n", COUNTING);
    if (!start_counting() || !counting_sees_allocations()) {
        std::printf("FAILED: the count does not see the allocator's calls\n");
        return 1;
    }

    int passed = 0;
    int failed = 0;
    for (const run_case &c : CASES) {
        driver_script script{};
        c.make(script);
        event_log log;
        scripted_port port(script, log);
        capture_console out(log);

        allocations = releases = 0;
        armed = true;
        const int exit_status = run_update(port, out);
        armed = false;

        const bool ok = allocations == 0 && releases == 0 && exit_status == c.exit_status
                        && ends_with(out.text(), c.last_words);
        std::printf("%s: %s: %zu allocations, %zu releases, exit status %d\n", ok ? "ok" : "FAILED",
                    c.name, allocations, releases, exit_status);
        if (!ok && !ends_with(out.text(), c.last_words)) {
            std::printf("  the run did not end as meant; it printed:\n%s\n", out.text());
        }
        ++(ok ? passed : failed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
