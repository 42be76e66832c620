// The static slot pool behind the profile service methods.
#include "ServiceMethodTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using vexord::ServiceMethodTable;

namespace {

// Builds tables whose handlers return known strings, then calls them through the C function
// pointers of the slot a table holds, so the string that comes back tells which table was reached.
// The slots come from one pool shared by the whole process: a table takes one when constructed and
// gives it back when destroyed. The tests therefore let go of their tables before they end, since
// a table left alive would leave fewer free slots for the next test.
std::unique_ptr<ServiceMethodTable> tableAnswering(const std::string& value) {
    auto t = std::make_unique<ServiceMethodTable>();
    auto text = std::make_shared<std::string>(value);
    // The handler holds its own reference to the string, so the pointer it returns stays valid
    // after this function's locals are gone.
    t->profileGetValue = [text](sai_switch_profile_id_t, const char* v) -> const char* {
        return std::string(v) == "KNOWN" ? text->c_str() : nullptr;
    };
    t->profileGetNextValue = [](sai_switch_profile_id_t, const char** var, const char** val) {
        *var = "KNOWN";
        *val = "next";
        return 0;
    };
    return t;
}

TEST(ServiceMethodTableTest, SlotsAreTakenInOrderAndReused) {
    auto first = tableAnswering("first");
    auto second = tableAnswering("second");
    const sai_service_method_table_t* s0 = first->getServiceMethodTable();
    const sai_service_method_table_t* s1 = second->getServiceMethodTable();
    // The callbacks carry no context pointer, so two live tables can be told apart only by having
    // different functions.
    ASSERT_NE(s0->profile_get_value, s1->profile_get_value);

    // Each slot's trampoline reaches its own table.
    EXPECT_STREQ(s1->profile_get_value(0, "KNOWN"), "second");
    EXPECT_STREQ(s0->profile_get_value(0, "KNOWN"), "first");
    EXPECT_EQ(s0->profile_get_value(0, "UNKNOWN"), nullptr);
    const char* var = nullptr;
    const char* val = nullptr;
    EXPECT_EQ(s1->profile_get_next_value(0, &var, &val), 0);
    EXPECT_STREQ(val, "next");

    // A freed slot is the next one taken.
    first.reset();
    auto third = tableAnswering("third");
    // s0 was read from a table that is now destroyed; equality shows the slot keeps its address
    // across owners.
    EXPECT_EQ(third->getServiceMethodTable(), s0);
    EXPECT_STREQ(s0->profile_get_value(0, "KNOWN"), "third");
}

TEST(ServiceMethodTableTest, PoolHoldsTenTables) {
    std::vector<std::unique_ptr<ServiceMethodTable>> tables;
    for (size_t i = 0; i < ServiceMethodTable::SLOT_COUNT; i++)
        tables.push_back(std::make_unique<ServiceMethodTable>());
    try {
        ServiceMethodTable eleventh;
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no more available slots, max slots: 10"), std::string::npos);
    }
    tables.pop_back();
    // The temporary takes the slot that pop_back freed and returns it at the end of the statement.
    EXPECT_NO_THROW(ServiceMethodTable());
}

TEST(ServiceMethodTableTest, NoExceptionCrossesIntoTheVendorLibrary) {
    const sai_service_method_table_t* slot = nullptr;
    {
        ServiceMethodTable unset;  // handlers never assigned
        slot = unset.getServiceMethodTable();
        EXPECT_EQ(slot->profile_get_value(0, "KNOWN"), nullptr);
        const char* var = nullptr;
        const char* val = nullptr;
        EXPECT_EQ(slot->profile_get_next_value(0, &var, &val), -1);

        // Assigned after the slot was fetched: the trampoline looks the handler up at the time of
        // the call.
        unset.profileGetValue = [](sai_switch_profile_id_t, const char*) -> const char* {
            throw std::runtime_error("profile broken");
        };
        // An int is no std::exception, so a trampoline catching just that type would let this one
        // through.
        unset.profileGetNextValue = [](sai_switch_profile_id_t, const char**, const char**) -> int { throw 42; };
        EXPECT_EQ(slot->profile_get_value(0, "KNOWN"), nullptr);
        EXPECT_EQ(slot->profile_get_next_value(0, &var, &val), -1);
    }
    // The table is gone: its slot's trampolines answer as for an unknown value.
    EXPECT_EQ(slot->profile_get_value(0, "KNOWN"), nullptr);
}

}  // namespace
