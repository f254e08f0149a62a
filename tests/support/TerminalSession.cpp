#include "support/TerminalSession.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace test {

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& arguments) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    child_ = ::forkpty(&terminal_, nullptr, nullptr, &size);
    if (child_ < 0) throw std::runtime_error("forkpty failed");
    if (child_ == 0) {
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

TerminalSession::~TerminalSession() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
}

void TerminalSession::Type(const std::string& keys) {
    ssize_t ignored = ::write(terminal_, keys.data(), keys.size());
    (void)ignored;
}

bool TerminalSession::ReadSome(std::chrono::milliseconds wait) {
    pollfd ready{terminal_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    ssize_t got = ::read(terminal_, buffer, sizeof buffer);
    // The program's side closed: reading the terminal fails with EIO.
    if (got <= 0) return false;
    output_.append(buffer, static_cast<size_t>(got));
    return true;
}

size_t TerminalSession::WaitFor(const std::string& text, size_t from, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        size_t found = output_.find(text, std::min(from, output_.size()));
        if (found != std::string::npos) return found + text.size();
        if (std::chrono::steady_clock::now() >= deadline) return std::string::npos;
        if (!ReadSome(std::chrono::milliseconds(100))) {
            found = output_.find(text, std::min(from, output_.size()));
            return found == std::string::npos ? std::string::npos : found + text.size();
        }
    }
}

int TerminalSession::WaitForExit(std::chrono::seconds limit) {
    if (child_ <= 0) return exitCode_;
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) open = ReadSome(std::chrono::milliseconds(100));
    // A program that outlived the limit is stopped and counts as ended by a signal.
    if (open) ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exitCode_;
}

}  // namespace test
