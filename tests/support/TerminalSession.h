// The mendrix program run on a pseudo-terminal, as a person at a terminal runs it: what it writes
// is read as the screen would receive it, and keys (Enter, Escape, Ctrl-C) are typed into it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test {

class TerminalSession {
public:
    TerminalSession(const std::string& program, const std::vector<std::string>& arguments);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Types `keys` as they are: "a\n" is a line, "\x03" is Ctrl-C, "\x1b" is Escape.
    void Type(const std::string& keys);
    // Reads until the output after `from` holds `text`; the position just after it, or npos when
    // the program ends or the time runs out first.
    size_t WaitFor(const std::string& text, size_t from = 0,
                   std::chrono::seconds limit = std::chrono::seconds(60));
    // Waits for the program's end and returns its exit code (-1 when a signal ended it).
    int WaitForExit(std::chrono::seconds limit = std::chrono::seconds(120));
    // Everything the program has written so far.
    const std::string& Output() const { return output_; }

private:
    // Reads what is there within `wait`; false when the program's side is closed.
    bool ReadSome(std::chrono::milliseconds wait);

    pid_t child_ = -1;
    int terminal_ = -1;
    std::string output_;
    int exitCode_ = -1;
};

}  // namespace test
