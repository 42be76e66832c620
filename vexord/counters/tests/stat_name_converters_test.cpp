// The name converters between counter or attribute names and SAI ids.
#include "StatNameConverters.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vexord;

namespace {

// The enum type of the output variable picks the converter. Statistics come back through a pointer
// and attributes through a reference. The queue case closes the loop by parsing a name and
// serialising the value back to the same text.
TEST(StatNameConverters, StatisticNamesRoundTrip) {
    EXPECT_EQ(serializeStat(SAI_PORT_STAT_IF_IN_OCTETS), "SAI_PORT_STAT_IF_IN_OCTETS");
    _sai_port_stat_t port;
    deserializeStat("SAI_PORT_STAT_IF_OUT_ERRORS", &port);
    EXPECT_EQ(port, SAI_PORT_STAT_IF_OUT_ERRORS);
    _sai_queue_stat_t queue;
    deserializeStat("SAI_QUEUE_STAT_PACKETS", &queue);
    EXPECT_EQ(serializeStat(queue), "SAI_QUEUE_STAT_PACKETS");
    _sai_queue_attr_t attr;
    deserializeAttr("SAI_QUEUE_ATTR_PAUSE_STATUS", attr);
    EXPECT_EQ(attr, SAI_QUEUE_ATTR_PAUSE_STATUS);
}

TEST(StatNameConverters, UnknownNamesFailInTheLibrary) {
    _sai_port_stat_t port = SAI_PORT_STAT_IF_IN_OCTETS;
    // The names fail for different reasons: one is unknown, one is empty, one belongs to another
    // enum and one is in lower case.
    for (const char* name : {"SAI_PORT_STAT_NO_SUCH", "", "SAI_QUEUE_STAT_PACKETS", "sai_port_stat_if_in_octets"})
        EXPECT_ANY_THROW(deserializeStat(name, &port)) << name;
    _sai_queue_attr_t attr;
    EXPECT_ANY_THROW(deserializeAttr("SAI_QUEUE_ATTR_NOPE", attr));
}

TEST(StatNameConverters, AttributeEnumsAreNoStatistics) {
    try {
        serializeStat(SAI_QUEUE_ATTR_TYPE);
        // FAIL returns from the test, so it is reached only when nothing was thrown. The catch
        // also compares the message, because another runtime_error would not prove that the
        // generic version ran.
        FAIL() << "serializeStat of an attribute enum returned";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("serializeStat for default type parameter is not implemented"),
                  std::string::npos);
    }
    _sai_queue_attr_t attr;
    try {
        deserializeStat("SAI_QUEUE_ATTR_TYPE", &attr);
        FAIL() << "deserializeStat of an attribute enum returned";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("deserializeStat for default type parameter is not implemented"),
                  std::string::npos);
    }
}

}  // namespace
