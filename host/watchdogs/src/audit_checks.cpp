/*
 * Checks the host's audit setup with shell commands and turns the outcome into an HTTP health
 * reply. The checks run one after another through the given Runner, and each yields "OK" or a
 * "FAIL (...)" text. The pairs keep the order in which they were added, and auditDocument prints
 * them in that order. For a connection, answerAudit starts the checks once the request read has
 * ended, and one value that does not begin with "OK" makes the reply a 500.
 */
#include "audit_checks.h"

#include <nlohmann/json.hpp>

#include "audit_digests.h"
#include "http_server.h"

namespace watchdog {

namespace {

// Commands are appended directly, so each must begin with a space.
const std::string kPrefix = kHostPrefix;

std::string trim(const std::string& s) {
    const char* ws = " \t\n\r\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    // For "  ab \n", b is 2 and the last kept index is 3, giving length 2.
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::string fail(const std::string& what) { return "FAIL (" + what + ")"; }

std::string checkAuditdConf(const Runner& run) {
    // Only cat enters the host's namespaces; sha1sum runs outside. The pipeline's status is that
    // of sha1sum, so a failing cat still leaves r.ok true.
    auto r = run(kPrefix + " cat /etc/audit/auditd.conf | sha1sum");
    if (!r.ok) return fail(r.text);
    // A search, not a comparison, because sha1sum prints "  -" and a line break after the digest.
    if (r.text.find(digests::kAuditdConf) != std::string::npos) return "OK";
    return fail("sha1 = " + trim(r.text));
}

// "OK" when the command succeeds, else failPrefix and its error.
std::string checkSucceeds(const Runner& run, const std::string& command, const std::string& failPrefix) {
    auto r = run(kPrefix + command);
    return r.ok ? "OK" : fail(failPrefix + r.text);
}

std::string checkRules(const Runner& run) {
    auto sku = run(kPrefix + " zuvex-cfggen -d -v DEVICE_METADATA.localhost.hwsku");
    if (!sku.ok) return fail("could not get HW SKU: " + sku.text);
    std::string skuText = trim(sku.text);
    // "Halvo-M0-4150" does not contain "Halvo-4150", so it needs its own search.
    bool small = skuText.find("Halvo-4150") != std::string::npos || skuText.find("Halvo-M0-4150") != std::string::npos;
    std::string expected = small ? digests::kRulesSmall : digests::kRulesDefault;
    // Sorting the joined lines makes the digest independent of the order in which find visits the
    // files; moving a line between files does not change it either.
    auto r = run(kPrefix +
                 " find /etc/audit/rules.d -type f -name '[0-9][0-9]-*.rules' \\\n"
                 "            ! -name '30-audisp-tacacs.rules' -exec cat {} + | sort | sha1sum");
    if (!r.ok) return fail(r.text);
    if (r.text.find(expected) != std::string::npos) return "OK";
    return fail("rules sha1 = " + trim(r.text) + ", expected " + expected);
}

std::string checkActive(const Runner& run) {
    auto r = run(kPrefix + " systemctl is-active auditd");
    // systemctl prints the state and exits non-zero for every state but
    // active: the printed state is the answer, the exit only when it
    // printed none.
    std::string state = trim(r.output);
    if (!r.ok && state.empty()) return fail(r.text);
    if (r.ok && state == "active") return "OK";
    return fail("auditd status = " + state);
}

}  // namespace

CheckResults runAuditChecks(const Runner& run) {
    CheckResults results;
    results.emplace_back("auditd_conf", checkAuditdConf(run));
    results.emplace_back("syslog_conf", checkSucceeds(run, " grep '^active = yes' /etc/audit/plugins.d/syslog.conf",
                                                      "syslog.conf does not contain 'active = yes': "));
    results.emplace_back("auditd_rules", checkRules(run));
    results.emplace_back("auditd_service",
                         checkSucceeds(run, " grep '^CPUQuota=10%' /lib/systemd/system/auditd.service",
                                       "auditd.service does not contain 'CPUQuota=10%': "));
    results.emplace_back("auditd_active", checkActive(run));
    results.emplace_back("auditd_reload",
                         checkSucceeds(run, " auditctl -R /etc/audit/audit.rules", "error message = "));
    return results;
}

std::string auditDocument(const CheckResults& results) {
    std::string doc = "{\n";
    for (size_t i = 0; i < results.size(); i++) {
        // Values carry command output: escaped, so the document stays JSON.
        doc += "  \"" + results[i].first +
               "\":" + nlohmann::json(results[i].second).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The last pair gets no comma, as JSON forbids a trailing one.
        doc += i + 1 < results.size() ? ",\n" : "\n";
    }
    return doc + "}";
}

void answerAudit(int fd, std::chrono::milliseconds timeout) {
    answerAnyRequest(fd, timeout, [] {
        auto results = runAuditChecks();
        bool allOk = true;
        for (auto& [key, value] : results) allOk = allOk && isOk(value);
        return healthReply(auditDocument(results), allOk);
    });
}

}  // namespace watchdog
