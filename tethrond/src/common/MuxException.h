// Exception family of the link manager. Set-up failures are thrown as one of
// these; each is logged once, at error, when it is built.
#pragma once

#include <exception>
#include <string>

namespace common {

class MuxException : public std::exception {
public:
    // file and line are those of the throw site (__FILE__, __LINE__).
    MuxException(const std::string& message, const std::string& file, int line);
    ~MuxException() override = default;

    // "file:line: message"
    const char* what() const noexcept override;

private:
    std::string mMessage;
};

// Base of the run-time failures below; never thrown by itself.
class RunTimeErrorException : public MuxException {
public:
    using MuxException::MuxException;
    ~RunTimeErrorException() override = default;
};

// Raw-socket set-up failures of the prober.
class SocketErrorException : public RunTimeErrorException {
public:
    using RunTimeErrorException::RunTimeErrorException;
    ~SocketErrorException() override = default;
};

// A std::bad_alloc caught while building ports, probers, link managers or the
// database interface. Build the message with badAllocMessage().
class BadAllocException : public RunTimeErrorException {
public:
    using RunTimeErrorException::RunTimeErrorException;
    ~BadAllocException() override = default;
};

// The ToR MAC address is missing or invalid in the configuration database.
class ConfigNotFoundException : public RunTimeErrorException {
public:
    using RunTimeErrorException::RunTimeErrorException;
    ~ConfigNotFoundException() override = default;
};

// Logging could not be set up, or a sink failed while writing a record.
class MuxLoggerException : public RunTimeErrorException {
public:
    using RunTimeErrorException::RunTimeErrorException;
    ~MuxLoggerException() override = default;
};

// "Failed allocate memory. Exception details: " followed by the cause's text.
std::string badAllocMessage(const std::exception& cause);

// "MUX Logger exception!!. Exception details: " followed by the cause's text.
std::string muxLoggerMessage(const std::exception& cause);

}  // namespace common
