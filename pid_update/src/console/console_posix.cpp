// The console on Linux and macOS: standard output, and keys read from the
// controlling terminal (/dev/tty), never from standard input.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "posix_key_decoder.h"
#include "stdout_console.h"

namespace {

// Bytes of one key arrive together; a byte that takes longer than this
// belongs to the next key (so a lone Esc ends the wait).
constexpr int KEY_SEQUENCE_GAP_MS = 50;

// A reader that goes away must not end the run: writes just fail.
bool ignore_broken_pipes()
{
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

class terminal_console final : public stdout_console {
public:
    terminal_console() : stdout_console(ignore_broken_pipes() && isatty(STDOUT_FILENO) != 0) {}

    void wait_for_key() override
    {
        if (terminal_ == NOT_OPENED) {
            terminal_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
        termios saved{};
        if (terminal_ < 0 || tcgetattr(terminal_, &saved) != 0) {
            return;
        }
        termios raw = saved;
        // Ctrl+C, Ctrl+S, Ctrl+Z and the like become ordinary keys. The
        // change is made without flushing: keys typed ahead are read first.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(terminal_, TCSANOW, &raw) == 0) {
            read_one_key();
        }
        tcsetattr(terminal_, TCSANOW, &saved);
    }

private:
    static constexpr int NOT_OPENED = -2;
    static constexpr int NO_BYTE = -1;

    // Waits for a byte, forever when timeout_ms is negative.
    bool read_byte(int timeout_ms, unsigned char &byte)
    {
        for (;;) {
            pollfd ready{terminal_, POLLIN, 0};
            const int polled = poll(&ready, 1, timeout_ms);
            if (polled == 0) {
                return false;
            }
            if (polled < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            const ssize_t got = read(terminal_, &byte, 1);
            if (got == 1) {
                return true;
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return false;  // hang-up, end of input or a failed read
        }
    }

    void read_one_key()
    {
        posix_key_decoder decoder;
        unsigned char byte = 0;
        if (kept_byte_ != NO_BYTE) {
            byte = static_cast<unsigned char>(kept_byte_);
            kept_byte_ = NO_BYTE;
        } else if (!read_byte(-1, byte)) {
            return;
        }
        key_step step = decoder.feed(byte);
        while (step == key_step::MORE && read_byte(KEY_SEQUENCE_GAP_MS, byte)) {
            step = decoder.feed(byte);
        }
        if (step == key_step::DONE_BEFORE) {
            kept_byte_ = byte;
        }
    }

    int terminal_ = NOT_OPENED;
    int kept_byte_ = NO_BYTE;
};

}  // namespace

console &system_console()
{
    static terminal_console the_console;
    return the_console;
}
