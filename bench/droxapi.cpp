// Entries per second of libdroxapi's conversions for three table types, per
// entry:
//   ours, binary->JSON: PbBinaryToJsonString looks the table's message type
//     up by name, parses the binary and prints it as JSON.
//   floor, binary->JSON: protobuf parses the same binary into a message of
//     the known type and prints it with the same JSON settings.
//   ours, JSON->binary: JsonStringToPbBinary looks the type up, parses the
//     JSON and serialises the binary.
//   floor, JSON->binary: protobuf parses the same JSON with the same
//     settings into a message of the known type and serialises it.
// The library adds only the table-name lookup. Each pair runs alternately in
// rounds and its ratio is the median of the rounds' ratios, as the machine
// may be loaded; the last line is the geometric mean of the six.
//
//   droxapi [milliseconds per side and round (100)]

#include "droxapi/droxapi.h"
#include "acl_rule.pb.h"
#include "ha_scope_state.pb.h"
#include "route.pb.h"

#include <google/protobuf/util/json_util.h>

#include "best_of.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace pb = google::protobuf;

namespace {

double g_secondsPerRun = 0.1;
constexpr int kRounds = 7;

// Calls `op` in batches until the time is up; returns calls per second.
double rate(const std::function<void()>& op) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 200; ++i) {
        op();
    }
    const auto start = Clock::now();
    long calls = 0;
    double elapsed = 0;
    do {
        for (int i = 0; i < 256; ++i) {
            op();
        }
        calls += 256;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < g_secondsPerRun);
    return calls / elapsed;
}

pb::util::JsonPrintOptions printOptions() {
    pb::util::JsonPrintOptions o;
    o.add_whitespace = true;
    o.always_print_primitive_fields = true;
    o.preserve_proto_field_names = true;
    return o;
}

pb::util::JsonParseOptions parseOptions() {
    pb::util::JsonParseOptions o;
    o.case_insensitive_enum_parsing = true;
    return o;
}

bench::PairedRates pairedRates(const std::function<void()>& ours, const std::function<void()>& base) {
    return bench::medianOfPairs(
        kRounds, [&] { return rate(ours); }, [&] { return rate(base); });
}

struct Subject {
    const char* table;
    std::unique_ptr<pb::Message> message;
};

std::vector<Subject> subjects() {
    std::vector<Subject> out;

    auto rule = std::make_unique<drox::acl_rule::AclRule>();
    rule->set_priority(100);
    rule->set_action(drox::acl_rule::ACTION_PERMIT);
    rule->set_terminating(true);
    for (uint32_t p : {6u, 17u}) {
        rule->add_protocol(p);
    }
    for (int i = 0; i < 4; ++i) {
        auto* prefix = rule->add_src_addr();
        prefix->mutable_ip()->set_ipv4(0xc0000200u + i);
        prefix->mutable_mask()->set_ipv4(0xffffff00u);
        rule->add_dst_addr()->mutable_ip()->set_ipv6(std::string("\x20\x01\x0d\xb8", 4) + std::string(12, '\1'));
        rule->add_dst_port()->mutable_range()->set_max(1024 + i);
        rule->add_src_port()->set_value(80 + i);
    }
    rule->add_src_tag("web");
    rule->add_dst_tag("db");
    out.push_back({"DROX_ACL_RULE_TABLE", std::move(rule)});

    auto route = std::make_unique<drox::route::Route>();
    route->mutable_vnet_direct()->set_vnet("Vnet1");
    route->mutable_vnet_direct()->mutable_overlay_ip()->set_ipv4(0xcb007101u);
    route->set_metering_class_or(7);
    route->set_metering_class_and(3);
    route->set_routing_type(drox::route_type::ROUTING_TYPE_VNET_DIRECT);
    route->mutable_underlay_sip()->set_ipv4(0xc6336401u);
    route->set_tunnel("tunnel0");
    out.push_back({"DROX_ROUTE_TABLE", std::move(route)});

    auto state = std::make_unique<drox::ha_scope_state::HaScopeState>();
    state->mutable_last_updated_time()->set_seconds(1700000000);
    state->mutable_last_updated_time()->set_nanos(250000000);
    state->set_ha_state_in_asic(drox::types::HA_STATE_ACTIVE);
    state->mutable_ha_role_start_time()->set_seconds(1690000000);
    state->set_ha_term(12);
    state->set_activate_role_pending(true);
    out.push_back({"DROX_HA_SCOPE_STATE_TABLE", std::move(state)});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        int ms = std::atoi(argv[1]);
        if (ms <= 0) {
            std::fprintf(stderr, "usage: droxapi [milliseconds per side and round]\n");
            return 2;
        }
        g_secondsPerRun = ms / 1000.0;
    }
    const auto print = printOptions();
    const auto parse = parseOptions();
    double logRatios = 0, logOurs = 0, logBase = 0;
    int measurements = 0;

    std::printf("%d alternating rounds per pair, medians (the machine may be loaded)\n", kRounds);
    std::printf(
        "ours: droxapi converts by table name; floor: protobuf on a message of the known type, same settings\n");
    std::printf("%-28s %-14s %14s %14s %8s\n", "table", "direction", "droxapi/s", "protobuf/s", "ratio");
    for (const Subject& s : subjects()) {
        const std::string binary = s.message->SerializeAsString();
        const std::string json = drox::PbBinaryToJsonString(s.table, binary);
        std::unique_ptr<pb::Message> scratch(s.message->New());
        std::string out;

        const auto toJson = pairedRates([&] { out = drox::PbBinaryToJsonString(s.table, binary); },
                                        [&] {
                                            scratch->ParseFromString(binary);
                                            out.clear();
                                            if (!pb::util::MessageToJsonString(*scratch, &out, print).ok()) {
                                                std::abort();
                                            }
                                        });
        const auto toBinary = pairedRates([&] { out = drox::JsonStringToPbBinary(s.table, json); },
                                          [&] {
                                              scratch->Clear();
                                              if (!pb::util::JsonStringToMessage(json, scratch.get(), parse).ok()) {
                                                  std::abort();
                                              }
                                              out.clear();
                                              scratch->SerializeToString(&out);
                                          });
        const double rawWire = rate([&] {
            scratch->ParseFromString(binary);
            out.clear();
            scratch->SerializeToString(&out);
        });

        std::printf("%-28s %-14s %14.0f %14.0f %8.3f\n", s.table, "binary->JSON", toJson.ours, toJson.base,
                    toJson.ratio);
        std::printf("%-28s %-14s %14.0f %14.0f %8.3f\n", s.table, "JSON->binary", toBinary.ours, toBinary.base,
                    toBinary.ratio);
        std::printf("%-28s %-14s %14s %14.0f   (binary parse+serialise, for scale)\n", s.table, "wire only", "-",
                    rawWire);
        logRatios += std::log(toJson.ratio) + std::log(toBinary.ratio);
        logOurs += std::log(toJson.ours) + std::log(toBinary.ours);
        logBase += std::log(toJson.base) + std::log(toBinary.base);
        measurements += 2;
    }
    bench::report("",
                  bench::text("%.0f entries/s through droxapi (geometric mean of 6)", std::exp(logOurs / measurements)),
                  bench::text("%.0f entries/s protobuf on the known type (geometric mean of 6)",
                              std::exp(logBase / measurements)),
                  "none (none set by its issue)", std::exp(logRatios / measurements));
    return 0;
}
