#pragma once

#include <string>
#include <vector>

#include <vobs/dbconnector.h>

namespace vexord {

// Carries processed notifications out of the synchroniser.
class NotificationProducerBase {
public:
    virtual ~NotificationProducerBase() = default;

    // Throws std::runtime_error when the message could not be handed over.
    virtual void send(const std::string& name, const std::string& data,
                      const std::vector<vobs::FieldValueTuple>& values) = 0;
};

}  // namespace vexord
