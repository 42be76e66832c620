// The generated descriptor pool against the schema manifest: every file,
// message, enum and field with its number, type, presence and options.

#include "schema_manifest.h"

#include "acl_rule.pb.h"
#include "droxapi/droxapi.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pb = google::protobuf;
using namespace droxtest;

namespace {

// Compares the linked-in descriptors with the manifest tables kFiles, kFields and kEnumValues row
// by row. Names are looked up in pool(), and lists are compared in order, so an added, dropped or
// reordered declaration fails. typeOf and presenceOf turn a field descriptor into the strings that
// the manifest uses. The last two tests turn to the generated code itself, with enum checks and
// messages at their defaults.
const pb::DescriptorPool& pool() { return *pb::DescriptorPool::generated_pool(); }

// Messages and enums give their full name, such as drox.acl_rule.Action; scalars give the proto
// keyword, such as uint32.
std::string typeOf(const pb::FieldDescriptor& field) {
    switch (field.type()) {
        case pb::FieldDescriptor::TYPE_MESSAGE:
            return field.message_type()->full_name();
        case pb::FieldDescriptor::TYPE_ENUM:
            return field.enum_type()->full_name();
        default:
            return field.type_name();
    }
}

// real_containing_oneof ignores the one-member oneof that protobuf creates for a proto3 `optional`
// field, so such a field falls through to "optional" and is not reported as a oneof.
std::string presenceOf(const pb::FieldDescriptor& field) {
    if (field.is_repeated()) {
        return "repeated";
    }
    if (const pb::OneofDescriptor* oneof = field.real_containing_oneof()) {
        return "oneof " + oneof->name();
    }
    return field.has_optional_keyword() ? "optional" : "singular";
}

}  // namespace

TEST(Schema, FilesPackagesImportsAndDeclarationOrder) {
    // Fixed totals here and after the loop keep the test from passing on a manifest that has lost
    // rows.
    ASSERT_EQ(kFiles.size(), 28u);
    size_t messages = 0;
    size_t enums = 0;
    for (const FileRow& row : kFiles) {
        SCOPED_TRACE(row.file);
        const pb::FileDescriptor* file = pool().FindFileByName(row.file);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
        EXPECT_EQ(file->package(), row.package);
        EXPECT_EQ(file->service_count(), 0);
        EXPECT_EQ(file->extension_count(), 0);
        // Options serialize to nothing when none is set, so this rejects any file option without
        // naming it.
        EXPECT_EQ(file->options().SerializeAsString(), "");

        std::vector<std::string> imports;
        for (int i = 0; i < file->dependency_count(); ++i) {
            imports.push_back(file->dependency(i)->name());
        }
        EXPECT_EQ(imports, row.imports);

        std::vector<std::string> declared;
        for (int i = 0; i < file->message_type_count(); ++i) {
            const pb::Descriptor* message = file->message_type(i);
            declared.push_back(message->name());
            EXPECT_EQ(message->nested_type_count(), 0) << message->full_name();
            EXPECT_EQ(message->enum_type_count(), 0) << message->full_name();
            EXPECT_EQ(message->reserved_range_count(), 0) << message->full_name();
            EXPECT_EQ(message->options().SerializeAsString(), "") << message->full_name();
        }
        EXPECT_EQ(declared, row.messages);
        messages += declared.size();

        std::vector<std::string> declaredEnums;
        for (int i = 0; i < file->enum_type_count(); ++i) {
            declaredEnums.push_back(file->enum_type(i)->name());
        }
        EXPECT_EQ(declaredEnums, row.enums);
        enums += declaredEnums.size();
    }
    EXPECT_EQ(messages, 62u);
    EXPECT_EQ(enums, 14u);
}

TEST(Schema, EveryFieldMatchesTheManifest) {
    std::map<std::string, std::vector<const FieldRow*>> byMessage;
    for (const FieldRow& row : kFields) {
        // Cuts the field name off: drox.acl_rule.AclRule.priority goes under
        // drox.acl_rule.AclRule. Rows keep the manifest's order inside each group, and the
        // comparison by index below depends on it.
        byMessage[row.fullName.substr(0, row.fullName.rfind('.'))].push_back(&row);
    }
    ASSERT_EQ(byMessage.size(), 62u);

    for (const auto& [messageName, rows] : byMessage) {
        SCOPED_TRACE(messageName);
        const pb::Descriptor* message = pool().FindMessageTypeByName(messageName);
        ASSERT_NE(message, nullptr);
        // Must stop the test on a mismatch, since field(i) below is valid only for i under
        // field_count().
        ASSERT_EQ(message->field_count(), static_cast<int>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            const FieldRow& row = *rows[i];
            SCOPED_TRACE(row.fullName);
            const pb::FieldDescriptor* field = message->field(static_cast<int>(i));
            EXPECT_EQ(field->full_name(), row.fullName) << "declaration order";
            EXPECT_EQ(field->number(), row.number);
            EXPECT_EQ(typeOf(*field), row.type);
            EXPECT_EQ(presenceOf(*field), row.presence);
            EXPECT_EQ(field->options().deprecated(), row.deprecated);
            EXPECT_FALSE(field->has_json_name());
            EXPECT_FALSE(field->has_default_value());
            // Works on a copy, as the descriptor's options are constant. With `deprecated`
            // cleared, whatever is left over is another option.
            pb::FieldOptions withoutDeprecated = field->options();
            withoutDeprecated.clear_deprecated();
            EXPECT_EQ(withoutDeprecated.SerializeAsString(), "") << "only `deprecated` is used";
        }
    }
}

TEST(Schema, EnumValuesAreContiguousFromUnspecified) {
    std::map<std::string, std::vector<const EnumValueRow*>> byEnum;
    for (const EnumValueRow& row : kEnumValues) {
        byEnum[row.enumName].push_back(&row);
    }
    ASSERT_EQ(byEnum.size(), 14u);
    for (const auto& [enumName, rows] : byEnum) {
        SCOPED_TRACE(enumName);
        const pb::EnumDescriptor* type = pool().FindEnumTypeByName(enumName);
        ASSERT_NE(type, nullptr);
        ASSERT_EQ(type->value_count(), static_cast<int>(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(type->value(static_cast<int>(i))->name(), rows[i]->value);
            EXPECT_EQ(type->value(static_cast<int>(i))->number(), rows[i]->number);
            // Numbers must equal positions, so value i has number i and there are no gaps or
            // aliases.
            EXPECT_EQ(rows[i]->number, static_cast<int>(i));
        }
        EXPECT_NE(type->value(0)->name().find("UNSPECIFIED"), std::string::npos);
    }
    // The one deprecated enum value stays a declared, valid value.
    const pb::EnumValueDescriptor* nsg = pool().FindEnumValueByName("drox.route_type.ROUTING_TYPE_PRIVATEPATHNSG");
    // Enum values are scoped beside their enum, not inside it, so the name looked up holds the
    // package but not the enum.
    ASSERT_NE(nsg, nullptr);
    EXPECT_TRUE(nsg->options().deprecated());
    EXPECT_EQ(nsg->number(), 7);
}

TEST(Schema, GeneratedEnumFunctionsAnswerForDeclaredNumbersOnly) {
    EXPECT_TRUE(drox::acl_rule::Action_IsValid(2));
    EXPECT_FALSE(drox::acl_rule::Action_IsValid(3));
    EXPECT_FALSE(drox::acl_rule::Action_IsValid(-1));
    // Compares pointers, not content: the generated code and the pool must share one descriptor.
    EXPECT_EQ(drox::acl_rule::Action_descriptor(), pool().FindEnumTypeByName("drox.acl_rule.Action"));
}

TEST(Schema, EveryMessageAtDefaultsIsEmptyOnTheWire) {
    std::set<std::string> seen;
    for (const FileRow& row : kFiles) {
        for (const std::string& name : row.messages) {
            const std::string fullName = row.package + "." + name;
            SCOPED_TRACE(fullName);
            const pb::Descriptor* d = pool().FindMessageTypeByName(fullName);
            ASSERT_NE(d, nullptr);
            const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);
            ASSERT_NE(prototype, nullptr);
            // The factory keeps the prototype; New() gives a separate instance that the caller
            // owns.
            std::unique_ptr<pb::Message> m(prototype->New());
            EXPECT_EQ(m->SerializeAsString(), "");
            EXPECT_TRUE(m->ParseFromString(""));
            EXPECT_TRUE(m->IsInitialized());
            seen.insert(fullName);
        }
    }
    // Counts distinct names, so a message listed twice in the manifest cannot make up for a
    // missing one.
    EXPECT_EQ(seen.size(), 62u);
}
