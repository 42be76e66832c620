// The metadata library's wrapper hands every operation to the interface it
// wraps, the meta-key forms included.
#include <brontel/Sai.h>
#include <gtest/gtest.h>
#include <mervash/Meta.h>

#include <string>

namespace {

// Each status-returning override answers its own number, 31 to 33, so the result alone shows which
// one was reached. The using lines keep the base overloads visible, which the overrides would
// otherwise hide.
class Inner : public brontel::Sai {
public:
    using brontel::Sai::create;
    using brontel::Sai::get;
    using brontel::Sai::remove;
    using brontel::Sai::set;

    std::string last;
    sai_status_t create(sai_object_type_t ot, sai_object_id_t* oid, sai_object_id_t, uint32_t,
                        const sai_attribute_t*) override {
        last = "create " + std::to_string(ot);
        *oid = 0x77;
        return 31;
    }
    sai_status_t create(const sai_route_entry_t*, uint32_t n, const sai_attribute_t*) override {
        last = "create route " + std::to_string(n);
        return 32;
    }
    sai_status_t switchMdioCl22Read(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n,
                                    uint32_t* val) override {
        last = "cl22 " + std::to_string(sw) + " " + std::to_string(dev) + " " + std::to_string(reg) + " " +
               std::to_string(n);
        *val = 0xbeef;
        return 33;
    }
    sai_log_level_t logGet(sai_api_t) override {
        last = "logGet";
        return SAI_LOG_LEVEL_ERROR;
    }
};

TEST(MetaTest, ForwardsEveryKindOfCall) {
    // The test keeps its own pointer to the inner object, to read what arrived there after calling
    // through the wrapper.
    auto inner = std::make_shared<Inner>();
    mervash::Meta meta(inner);

    sai_object_id_t oid = 0;
    EXPECT_EQ(meta.create(SAI_OBJECT_TYPE_PORT, &oid, 1, 0, nullptr), 31);
    EXPECT_EQ(inner->last, "create " + std::to_string(SAI_OBJECT_TYPE_PORT));
    // The new id has to travel back through the wrapper's out parameter, not just the status.
    EXPECT_EQ(oid, 0x77u);

    // A meta key of an entry type reaches the wrapped typed operation.
    sai_object_meta_key_t mk{};
    mk.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    // The typed route operation takes no switch id, so of the numbers passed only the attribute
    // count 2 shows up in the record.
    EXPECT_EQ(meta.create(mk, 0, 2, nullptr), 32);
    EXPECT_EQ(inner->last, "create route 2");

    uint32_t v = 0;
    EXPECT_EQ(meta.switchMdioCl22Read(5, 1, 2, 1, &v), 33);
    // Switch, device and register have different values, so swapping two of them would change this
    // text.
    EXPECT_EQ(inner->last, "cl22 5 1 2 1");
    EXPECT_EQ(v, 0xbeefu);

    EXPECT_EQ(meta.logGet(SAI_API_PORT), SAI_LOG_LEVEL_ERROR);
    EXPECT_EQ(meta.wrapped(), inner);
    // A wrapper without an inner interface is refused on construction, not at its first call.
    EXPECT_THROW(mervash::Meta(nullptr), std::invalid_argument);
}

}  // namespace
