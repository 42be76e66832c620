// Helpers that several API test files share.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

namespace droxtest {

// The bytes of `values` as a string, for wire input written out by hand.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// A new, empty message of the generated type `d`.
inline std::unique_ptr<google::protobuf::Message> newMessage(const google::protobuf::Descriptor* d) {
    return std::unique_ptr<google::protobuf::Message>(
        google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// The text of the std::runtime_error that `call` throws, or `none` when it
// throws none.
inline std::string failureOf(const std::function<void()>& call, const std::string& none = "") {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return none;
}

}  // namespace droxtest
