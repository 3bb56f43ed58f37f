// Status: the outcome of an operation that can fail, with a message a person can read.
// A plain value; safe to copy between threads.
#pragma once

#include <string>
#include <utility>

namespace qm::settings {

class Status {
public:
    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return !failed_; }
    // Empty when ok(); otherwise names what failed and why, in English.
    const std::string& message() const { return message_; }

private:
    Status() = default;
    explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}
    bool failed_ = false;
    std::string message_;
};

}  // namespace qm::settings
