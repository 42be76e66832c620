// The one-connection-at-a-time HTTP frame the three health servers share:
// a listener on 127.0.0.1, request reads bounded in size and time, and the
// health reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace watchdog {

// A client that sends nothing gives up its turn after this long.
constexpr std::chrono::milliseconds kReadTimeout{5000};

// Answers one accepted connection; the frame closes it afterwards.
using Handler = std::function<void(int fd)>;

// A listening TCP socket on 127.0.0.1:port; -1 with errno set on failure.
int bindListener(uint16_t port);

// Ends an answered connection: the write side shut, request bytes still
// coming drained briefly, then closed, so that the client reads the whole
// reply and a clean end of file.
void finishConnection(int fd);

// Accepts one connection and hands it to handler; an accept failure prints
// "Error accepting connection: <error>" to standard error.
void serveOne(int listenFd, const Handler& handler);

// Binds, prints "Watchdog HTTP server running on http://127.0.0.1:<port>"
// and serves for ever. Returns 1 only when the bind fails, after printing
// "Failed to bind to 127.0.0.1:<port>: <error>" to standard error.
int runServer(uint16_t port, const Handler& handler);

// One read of at most max bytes, waiting at most timeout; "" on end of
// file, error or time-out.
std::string readOnce(int fd, size_t max, std::chrono::milliseconds timeout);

// One line (up to and including its line break) of at most max bytes, or
// what came before end of file; nullopt on a read error or when timeout
// passes first. Longer lines are cut at max.
std::optional<std::string> readLine(int fd, size_t max, std::chrono::milliseconds timeout);

// Writes all of data; a failure prints "Failed to write response: <error>"
// to standard error.
void writeReply(int fd, const std::string& data);

// "OK" values: at least two characters, beginning with "OK".
bool isOk(const std::string& value);

// Status line, JSON headers with the body's length in bytes, and the body.
std::string healthReply(const std::string& body, bool allOk);

// Prints "Received request: <text>" to standard output.
void printRequest(const std::string& bytes);

// The read of watchdog-audit and watchdog-telemetry: one read of at most 512
// bytes, printed, never examined; then the reply that reply() builds.
void answerAnyRequest(int fd, std::chrono::milliseconds timeout, const std::function<std::string()>& reply);

}  // namespace watchdog
