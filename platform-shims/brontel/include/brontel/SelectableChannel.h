// Part of our stand-in for the SAI-over-Redis client library (libbrontel).
// The synchroniser's side of a request channel: a selectable that yields
// request tuples (key, operation, field/value pairs) and sends responses.
// Used from one thread (the main loop).
#pragma once

#include <vobs/select.h>
#include <vobs/table.h>

#include <string>
#include <vector>

namespace brontel {

class SelectableChannel : public vobs::Selectable {
public:
    explicit SelectableChannel(int pri = 0) : vobs::Selectable(pri) {}
    ~SelectableChannel() override = default;

    // True when no request is buffered or known to be waiting.
    virtual bool empty() = 0;

    // Takes the oldest request; an empty key when there is none. The flag
    // says whether the synchroniser is in init-view mode.
    virtual void pop(vobs::KeyOpFieldsValuesTuple& kco, bool initViewMode) = 0;

    // Sends one response.
    virtual void set(const std::string& key, const std::vector<vobs::FieldValueTuple>& values,
                     const std::string& op) = 0;
};

}  // namespace brontel
