// Fills a message through reflection so every field holds a non-default value,
// for round trips over every table type without a hand-written case each.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/timestamp.pb.h>

#include <algorithm>
#include <string>

namespace droxtest {

// Walks the descriptor of a message and sets what it finds there. FillVariant picks one member per
// oneof and says whether optional scalars are present but zero. A caller that runs oneofMember
// from 0 up to, but not including, the result of oneofVariants reaches the members of each oneof
// within the depth searched. fillMessage recurses into submessages with a salt that makes values
// differ from place to place.
struct FillVariant {
    int oneofMember = 0;          // which member of every oneof to set (mod its size)
    bool optionalAtZero = false;  // set `optional` scalars to their zero value (still present)
};

// Largest oneof anywhere under `d`: the number of variants that visit every member.
inline int oneofVariants(const google::protobuf::Descriptor* d, int depth = 0) {
    int most = 1;
    if (depth > 4) {
        return most;
    }
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
        most = std::max(most, d->oneof_decl(i)->field_count());
    }
    for (int i = 0; i < d->field_count(); ++i) {
        if (const auto* sub = d->field(i)->message_type()) {
            most = std::max(most, oneofVariants(sub, depth + 1));
        }
    }
    return most;
}

inline void fillMessage(google::protobuf::Message& m, const FillVariant& v, int salt = 0) {
    namespace pb = google::protobuf;
    const pb::Descriptor* d = m.GetDescriptor();
    const pb::Reflection* r = m.GetReflection();
    // The switch below has no case for the signed seconds and nanos of a Timestamp, so they are
    // set here. m must be the generated class for the cast to hold.
    if (d->full_name() == "google.protobuf.Timestamp") {
        auto& ts = static_cast<pb::Timestamp&>(m);
        ts.set_seconds(v.optionalAtZero ? 0 : 1700000000 + salt);
        ts.set_nanos(v.optionalAtZero ? 0 : 123456000 + salt);
        return;
    }
    for (int i = 0; i < d->field_count(); ++i) {
        const pb::FieldDescriptor* f = d->field(i);
        // Null for the synthetic oneof behind an `optional` field, so those fields are not
        // skipped. The modulus lets a small oneof wrap: member 3 of a two-member oneof is member
        // 1.
        if (const pb::OneofDescriptor* oneof = f->real_containing_oneof()) {
            if (f != oneof->field(v.oneofMember % oneof->field_count())) {
                continue;
            }
        }
        const bool zero = v.optionalAtZero && f->has_optional_keyword();
        const int count = f->is_repeated() ? 2 : 1;
        for (int k = 0; k < count; ++k) {
            // The second element of field 3 at salt 0 gives 31; if it is a message, 31 becomes the
            // salt of its own fields.
            const int n = f->number() * 10 + k + salt;
            const std::string text = zero ? "" : f->name() + "-" + std::to_string(n) + "-\xc3\xa9";
            switch (f->cpp_type()) {
                case pb::FieldDescriptor::CPPTYPE_UINT32: {
                    const uint32_t value =
                        zero ? 0 : (f->type() == pb::FieldDescriptor::TYPE_FIXED32 ? 0xc0000200u + n : 7u + n);
                    f->is_repeated() ? r->AddUInt32(&m, f, value) : r->SetUInt32(&m, f, value);
                    break;
                }
                case pb::FieldDescriptor::CPPTYPE_UINT64: {
                    const uint64_t value = zero ? 0 : (uint64_t(1) << 40) + n;
                    f->is_repeated() ? r->AddUInt64(&m, f, value) : r->SetUInt64(&m, f, value);
                    break;
                }
                case pb::FieldDescriptor::CPPTYPE_BOOL:
                    f->is_repeated() ? r->AddBool(&m, f, !zero) : r->SetBool(&m, f, !zero);
                    break;
                case pb::FieldDescriptor::CPPTYPE_ENUM: {
                    const pb::EnumDescriptor* e = f->enum_type();
                    // Skips index 0, the zero value, so the enum needs two or more values. With 3
                    // values and n = 21 the index is 1 + 21 % 2 = 2.
                    const int value = zero ? 0 : e->value(1 + (n % (e->value_count() - 1)))->number();
                    f->is_repeated() ? r->AddEnumValue(&m, f, value) : r->SetEnumValue(&m, f, value);
                    break;
                }
                case pb::FieldDescriptor::CPPTYPE_STRING: {
                    // Bytes fields get raw, non-text bytes, NUL included.
                    const std::string value = f->type() == pb::FieldDescriptor::TYPE_BYTES && !zero
                                                  ? std::string("\0\xff\x80", 3) + text
                                                  : text;
                    f->is_repeated() ? r->AddString(&m, f, value) : r->SetString(&m, f, value);
                    break;
                }
                case pb::FieldDescriptor::CPPTYPE_MESSAGE: {
                    pb::Message* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
                    fillMessage(*sub, v, n);
                    break;
                }
                default:
                    break;
            }
        }
    }
}

}  // namespace droxtest
