// Meta-key dispatch and options of the abstract SAI interface.
#include <brontel/Sai.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes the uninitialised client as a complete interface and records what
// the meta-key forms reach.
class Recorder : public brontel::Sai {
public:
    using brontel::Sai::create;
    using brontel::Sai::get;
    using brontel::Sai::remove;
    using brontel::Sai::set;

    // Stays empty until an override runs, so an empty text proves that no operation was reached.
    std::string last;
    sai_object_id_t lastSwitch = 0;
    sai_route_entry_t route{};

    sai_status_t create(sai_object_type_t ot, sai_object_id_t* oid, sai_object_id_t sw, uint32_t,
                        const sai_attribute_t*) override {
        last = "create oid " + std::to_string(ot);
        lastSwitch = sw;
        *oid = 0x42;
        return 11;
    }
    sai_status_t remove(sai_object_type_t ot, sai_object_id_t oid) override {
        last = "remove oid " + std::to_string(ot) + " " + std::to_string(oid);
        return 12;
    }
    sai_status_t create(const sai_route_entry_t* e, uint32_t n, const sai_attribute_t*) override {
        last = "create route " + std::to_string(n);
        // Copies the entry, so the test can inspect it after the call without keeping the pointer.
        route = *e;
        return 21;
    }
    sai_status_t set(const sai_vip_entry_t*, const sai_attribute_t*) override {
        last = "set vip";
        return 22;
    }
    sai_status_t get(const sai_fdb_entry_t*, uint32_t n, sai_attribute_t*) override {
        last = "get fdb " + std::to_string(n);
        return 23;
    }
    sai_status_t remove(const sai_eni_trusted_vni_entry_t*) override {
        last = "remove eni trusted vni";
        return 24;
    }
};

// A minimal options type; the test tells two of them apart by their pointers.
class Opts : public brontel::SaiOptions {
public:
    int value = 0;
};

}  // namespace

TEST(SaiInterface, MetaKeyReachesTheTypedOperation) {
    Recorder r;
    sai_attribute_t attr{};

    sai_object_meta_key_t port{};
    port.objecttype = SAI_OBJECT_TYPE_PORT;
    // A create by object type needs the switch id as a separate argument, and the key serves as
    // output. The port type has the value 1, hence "create oid 1".
    EXPECT_EQ(r.create(port, 0x21000000000000, 0, nullptr), 11);
    EXPECT_EQ(r.last, "create oid 1");
    EXPECT_EQ(r.lastSwitch, 0x21000000000000u);
    EXPECT_EQ(port.objectkey.key.object_id, 0x42u);  // written back into the key

    // For remove the same key field is input: the 7 set here must arrive as the object id.
    port.objectkey.key.object_id = 7;
    EXPECT_EQ(r.remove(port), 12);
    EXPECT_EQ(r.last, "remove oid 1 7");

    sai_object_meta_key_t route{};
    route.objecttype = SAI_OBJECT_TYPE_ROUTE_ENTRY;
    route.objectkey.key.route_entry.switch_id = 0x99;
    route.objectkey.key.route_entry.vr_id = 0x98;
    // An entry carries its switch id inside the key, so the switch argument can be 0 and 0x99 must
    // still arrive.
    EXPECT_EQ(r.create(route, 0, 1, &attr), 21);
    EXPECT_EQ(r.last, "create route 1");
    EXPECT_EQ(r.route.switch_id, 0x99u);
    EXPECT_EQ(r.route.vr_id, 0x98u);

    // The remaining operations each use another entry type, so both the choice by type and the
    // choice by operation are exercised. A mix-up would show in the status, 22 to 24, and in the
    // text.
    sai_object_meta_key_t vip{};
    vip.objecttype = SAI_OBJECT_TYPE_VIP_ENTRY;
    EXPECT_EQ(r.set(vip, &attr), 22);
    EXPECT_EQ(r.last, "set vip");

    sai_object_meta_key_t fdb{};
    fdb.objecttype = SAI_OBJECT_TYPE_FDB_ENTRY;
    EXPECT_EQ(r.get(fdb, 3, &attr), 23);
    EXPECT_EQ(r.last, "get fdb 3");

    sai_object_meta_key_t vni{};
    vni.objecttype = SAI_OBJECT_TYPE_ENI_TRUSTED_VNI_ENTRY;
    EXPECT_EQ(r.remove(vni), 24);
    EXPECT_EQ(r.last, "remove eni trusted vni");
}

TEST(SaiInterface, MetaKeyWithoutAUsableTypeIsRefused) {
    Recorder r;
    sai_attribute_t attr{};
    // The null type and two numbers cast to the enum: all four operations must answer with a
    // status for each of them, not throw.
    for (auto ot :
         {SAI_OBJECT_TYPE_NULL, static_cast<sai_object_type_t>(115), static_cast<sai_object_type_t>(0x20000020)}) {
        sai_object_meta_key_t mk{};
        mk.objecttype = ot;
        EXPECT_EQ(r.create(mk, 0, 0, nullptr), SAI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(r.remove(mk), SAI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(r.set(mk, &attr), SAI_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(r.get(mk, 1, &attr), SAI_STATUS_INVALID_PARAMETER);
    }
    // Checked once after the loop: none of the twelve refused calls got as far as an override.
    EXPECT_EQ(r.last, "");
}

TEST(SaiInterface, OptionsByKey) {
    Recorder r;
    // A key that was never set gives null.
    EXPECT_EQ(r.getOptions("vok"), nullptr);
    auto a = std::make_shared<Opts>();
    a->value = 1;
    r.setOptions("vok", a);
    EXPECT_EQ(r.getOptions("vok"), a);
    auto b = std::make_shared<Opts>();
    r.setOptions("vok", b);
    // Setting a key again replaces its options. The comparison is by pointer, so handing back a
    // copy would fail too.
    EXPECT_EQ(r.getOptions("vok"), b);
    EXPECT_EQ(r.getOptions("other"), nullptr);

    sai_stat_id_t id = 0;
    uint64_t counter = 0;
    sai_meter_bucket_entry_t bucket{};
    // Recorder does not override this form, so the answer comes from the base class, which reports
    // the operation as not implemented.
    EXPECT_EQ(r.getStats(&bucket, 1, &id, &counter), SAI_STATUS_NOT_IMPLEMENTED);
}
